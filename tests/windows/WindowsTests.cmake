# The library's suites in a Windows build, run under wine (the emulator of
# the mingw-w64 toolchain files). GoogleTest is built from Debian's sources;
# the oracles are zlib (Debian's mingw-w64 build) and Windows' own MD5. The
# program's side (its tests, the mirror, the Python bindings) is tested on
# Linux alone.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
include(GoogleTest)

add_library(zurin_test_support STATIC
  support/test_bytes.cpp
  support/delta_writer.cpp
  support/loaded_db.cpp
  support/random_model.cpp
  support/sigfile_builder.cpp
  support/temp_dir.cpp)
target_include_directories(zurin_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zurin_test_support
  PUBLIC zurin_delta zurin_produce zurin_internal GTest::gtest ZLIB::ZLIB bcrypt
  PRIVATE zurin_warnings_common)
# Programs that import only KERNEL32 and the C runtime: nothing to find
# beside them under wine.
# bzip2's error hook is the library's (update/bzip2_hook.cpp), taken from
# the archive before bzip2 asks for it; x86 symbols carry a leading "_".
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(bz_hook _bz_internal_error)
else()
  set(bz_hook bz_internal_error)
endif()
target_link_options(zurin_test_support INTERFACE -static "LINKER:--undefined=${bz_hook}")

# As on Linux (tests/CMakeLists.txt), but every case is `quick`.
function(zurin_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;LABEL" "")
  add_test(NAME ${arg_NAME} ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${arg_NAME} PROPERTIES LABELS quick)
endfunction()

# One CTest test a program rather than a case: under wine each start costs
# about a second.
function(zurin_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SLOW" "")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE zurin_test_support GTest::gtest_main
                                          zurin_warnings_common)
  add_test(NAME windows.${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(windows.${target} PROPERTIES LABELS quick TIMEOUT 600)
endfunction()

foreach(sub IN ITEMS engine sigdb query ident update faults windows)
  add_subdirectory(${sub})
endforeach()
