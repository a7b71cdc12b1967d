# Install rules that leave files as Debian keeps them, for the packages and
# for `cmake --install` alike.

# vorn_install_program(TARGET COMPONENT): installs the program TARGET into the
# package COMPONENT without the compiler's version notes (.comment), which
# only make it larger; the package build strips its symbols afterwards.
function(vorn_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT ${component})
endfunction()

# vorn_install_manual_page(PAGE COMPONENT): installs the manual page PAGE (a
# file of the calling folder, such as name.1) compressed into the package
# COMPONENT.
function(vorn_install_manual_page page component)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  add_custom_target(manual_page_${page} ALL DEPENDS ${compressed})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${component})
endfunction()
