# zurin.dll: the exports named in a .def file (undecorated on x64 and x86
# alike), the DLL's entry point, a version resource, and nothing imported
# but KERNEL32 and the C runtime (libgcc, libstdc++ and winpthread linked
# in, bzip2 built from source: cmake/Bzip2FromSource.cmake).
enable_language(RC)

# The export list is the header's: every function declared with ZURIN_CALL.
file(READ ${PROJECT_SOURCE_DIR}/include/zurin.h zurin_header)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/include/zurin.h)
string(REGEX MATCHALL "ZURIN_CALL[ \t\r\n]+zurin_[a-z_]+\\(" zurin_calls "${zurin_header}")
set(zurin_def "LIBRARY zurin.dll\nEXPORTS\n")
foreach(call IN LISTS zurin_calls)
  string(REGEX REPLACE "ZURIN_CALL[ \t\r\n]+(zurin_[a-z_]+)\\(" "\\1" name "${call}")
  string(APPEND zurin_def "  ${name}\n")
endforeach()
set(ZURIN_DEF_FILE ${PROJECT_BINARY_DIR}/zurin.def)
file(WRITE ${ZURIN_DEF_FILE} "${zurin_def}")

configure_file(${PROJECT_SOURCE_DIR}/src/zurin.rc.in ${PROJECT_BINARY_DIR}/zurin.rc @ONLY)

add_library(zurin_dll_main OBJECT ${PROJECT_SOURCE_DIR}/src/common/dll_main.cpp)
target_link_libraries(zurin_dll_main PRIVATE zurin_common zurin_library_flags)

target_sources(zurin PRIVATE $<TARGET_OBJECTS:zurin_dll_main> ${ZURIN_DEF_FILE}
                             ${PROJECT_BINARY_DIR}/zurin.rc)
target_link_options(zurin PRIVATE -static "LINKER:--no-undefined" "LINKER:--gc-sections")
set_target_properties(zurin PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
install(FILES ${ZURIN_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
