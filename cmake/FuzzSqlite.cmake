# The fuzz build's own SQLite: Debian's source package of the installed
# library, configured and compiled with the options Debian's build uses, plus
# the fuzz build's coverage and sanitizers, so that the fuzzer steers inside
# SQLite and its faults are reported. It takes the place of the system
# library's target for every part of this build. The source is fetched and
# made into one file once, at configure time, in <build>/sqlite.
enable_language(C)
find_package(Threads REQUIRED)

set(vorn_sqlite_folder ${CMAKE_BINARY_DIR}/sqlite)
message(STATUS "SQLite for fuzzing: Debian's source package, in ${vorn_sqlite_folder}")
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-sqlite-amalgamation.sh ${vorn_sqlite_folder}
  COMMAND_ERROR_IS_FATAL ANY)
set(vorn_sqlite_source ${vorn_sqlite_folder}/amalgamation)
file(STRINGS ${vorn_sqlite_source}/compile-options vorn_sqlite_options)

add_library(fuzz_sqlite STATIC ${vorn_sqlite_source}/sqlite3.c)
# Its own code's warnings are not this project's to act on.
target_compile_options(fuzz_sqlite PRIVATE ${vorn_sqlite_options} -w)
target_include_directories(fuzz_sqlite
  PUBLIC ${vorn_sqlite_source}
  PRIVATE ${vorn_sqlite_source}/config)
target_link_libraries(fuzz_sqlite PUBLIC PkgConfig::LIBCRYPTO Threads::Threads ${CMAKE_DL_LIBS} m)
set_target_properties(fuzz_sqlite PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
add_library(PkgConfig::SQLCIPHER ALIAS fuzz_sqlite)
