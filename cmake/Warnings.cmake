# Warning sets. Library code gets the strict set; tests, tools and examples
# the common one. ZURIN_WERROR (on in CI) turns them into errors.
add_library(zurin_warnings_common INTERFACE)
target_compile_options(zurin_warnings_common INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wundef
  $<$<BOOL:${ZURIN_WERROR}>:-Werror>)

# GCC 12 for mingw-w64 at -O3 warns that std::string's own copies may
# overlap (a known false positive of -Wrestrict in libstdc++'s inlined
# char_traits::copy); the Linux builds, at -O2, do not meet it.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zurin_warnings_common INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

add_library(zurin_library_flags INTERFACE)
target_link_libraries(zurin_library_flags INTERFACE zurin_warnings_common)
target_compile_options(zurin_library_flags INTERFACE
  -Wconversion -Wsign-conversion -Wcast-qual -Wformat=2
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -fno-exceptions -fno-rtti>)
target_compile_definitions(zurin_library_flags INTERFACE ZURIN_BUILDING_LIBRARY)
target_include_directories(zurin_library_flags INTERFACE
  ${PROJECT_SOURCE_DIR}/include ${ZURIN_GENERATED_INCLUDE_DIR})
