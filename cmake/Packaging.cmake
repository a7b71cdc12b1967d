# The Debian package: `cpack -G DEB` in a build folder (or `cpack --preset
# release`) packs what the install rules put in place, under /usr. Its
# dependencies are the runtime libraries dpkg-shlibdeps finds the programs
# linked against, plus the Qt platform plugins the window needs to start.
set(CPACK_PACKAGE_NAME vorntotabbedtext)
set(CPACK_PACKAGE_VENDOR "VornToTabbedText developers")
set(CPACK_PACKAGE_CONTACT "VornToTabbedText developers <vorntotabbedtext@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "export every table of a database into tab-separated text files")
set(CPACK_PACKAGE_DESCRIPTION [[
A desktop program that exports every table of the database configured
under the alias UserData into a folder you pick: one tab-separated text
file per table, with a header line of field names and one line per record.
Every line is handed to the operating system before the next record is
read, so a failure never loses a line already exported.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# Where a desktop portal is used, its folder dialog.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS qt6-xdgdesktopportal-platformtheme)
include(CPack)
