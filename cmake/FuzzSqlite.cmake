# The fuzz build's own SQLite: Debian's source package of the installed
# library, configured and compiled with the options Debian's build uses, plus
# the fuzz build's coverage and sanitizers, so that the fuzzer steers inside
# SQLite and its faults are reported. It takes the place of the system
# library's target for every part of this build. The source is fetched and
# made into one file once, at configure time, in <build>/sqlite, with the
# fixes in fuzz/sqlite-fixes for faults the program contains but the
# fuzzer could not live with.
enable_language(C)
find_package(Threads REQUIRED)

set(vorn_sqlite_folder ${CMAKE_BINARY_DIR}/sqlite)
message(STATUS "SQLite for fuzzing: Debian's source package, in ${vorn_sqlite_folder}")
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-sqlite-amalgamation.sh ${vorn_sqlite_folder}
          ${CMAKE_SOURCE_DIR}/fuzz/sqlite-fixes
  COMMAND_ERROR_IS_FATAL ANY)
# A fix added or changed makes the source anew.
file(GLOB vorn_sqlite_fixes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/sqlite-fixes/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorn_sqlite_fixes})
set(vorn_sqlite_source ${vorn_sqlite_folder}/amalgamation)
file(STRINGS ${vorn_sqlite_source}/compile-options vorn_sqlite_options)

add_library(fuzz_sqlite STATIC ${vorn_sqlite_source}/sqlite3.c)
# Its own code's warnings are not this project's to act on. Its undefined
# behaviour is reported and may go on, so that a report fuzz/ubsan.supp
# names is passed over; fuzz/run.sh makes any other report end the run.
target_compile_options(fuzz_sqlite PRIVATE ${vorn_sqlite_options} -w -fsanitize-recover=undefined)
target_include_directories(fuzz_sqlite
  PUBLIC ${vorn_sqlite_source}
  PRIVATE ${vorn_sqlite_source}/config)
target_link_libraries(fuzz_sqlite PUBLIC PkgConfig::LIBCRYPTO Threads::Threads ${CMAKE_DL_LIBS} m)
set_target_properties(fuzz_sqlite PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
add_library(PkgConfig::SQLCIPHER ALIAS fuzz_sqlite)
