# The zip of a Windows build (cpack in the build folder):
# zurin-VERSION-windows-x64.zip or -x86.zip, holding bin\zurin.dll, include\,
# lib\ (the import library, zurin.def, the CMake package), the copyright
# and a short readme.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(zurin_windows_arch x64)
else()
  set(zurin_windows_arch x86)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zurin)
set(CPACK_PACKAGE_VENDOR "the zurin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME zurin-${PROJECT_VERSION}-windows-${zurin_windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION .
        RENAME COPYRIGHT.txt COMPONENT libraries)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .
        COMPONENT libraries)
include(CPack)
