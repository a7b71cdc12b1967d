# The Debian packages: `cpack -G DEB` in a build folder (or `cpack --preset
# release`) packs what the install rules put in place, under /usr, into two
# packages that stand side by side: `vorntotabbedtext`, the window, and
# `vorn-export`, the command-line program. Neither calls the other, and a
# server that runs nightly exports needs no GUI library. Each package's
# dependencies are the runtime libraries dpkg-shlibdeps finds its program
# linked against, plus, for the window, the Qt platform plugins it needs to
# start. The maintainer is set in DebianMaintainer.cmake.

set(CPACK_PACKAGE_VENDOR "VornToTabbedText developers")
set(CPACK_PACKAGE_CONTACT "${VORN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window cli)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vorntotabbedtext)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vorntotabbedtext)
set(CPACK_COMPONENT_WINDOW_DESCRIPTION [[
export every table of a database into tab-separated text files
A desktop program that exports every table of the database configured
under the alias UserData into a folder you pick: one tab-separated text
file per table, with a header line of field names and one line per record.
Every line is handed to the operating system before the next record is
read, so a failure never loses a line already exported.]])
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS qt6-qpa-plugins)
# Where a desktop portal is used, its folder dialog.
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS qt6-xdgdesktopportal-platformtheme)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME vorn-export)
set(CPACK_COMPONENT_CLI_DESCRIPTION [[
export every table of a database into tab-separated text files, unattended
A command-line program for nightly jobs and servers without a display: it
exports every table of a database alias into a folder, one tab-separated
text file per table, with the same bytes, overwrite guard and messages as
the desktop program VornToTabbedText. It can also write a manifest of the
files with their SHA-256 sums, dates and times in ISO form, and a marker
for null values.]])

# Each package's own copyright and changelog, as Debian requires.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
  ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
foreach(component window cli)
  string(TOUPPER ${component} upper)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${doc} COMPONENT ${component})
endforeach()

include(CPack)
