# Installs libzurin.so with its SONAME links, the public header, a CMake
# package (find_package(zurin) -> zurin::zurin, and zurin::zurin_static when
# the static library is built) and a pkg-config file.
#
# Components, one per Debian package (cmake/Packaging.cmake):
#   libraries    the shared library and its SONAME link
#   development  header, .so link, static library, CMake package, .pc file
#   programs     the zurin program, its man page and bash completion
include(CMakePackageConfigHelpers)

install(TARGETS zurin EXPORT zurinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT libraries NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries  # zurin.dll
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development  # its import library
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zurin.h
              ${ZURIN_GENERATED_INCLUDE_DIR}/zurin_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(ZURIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zurin)
install(EXPORT zurinTargets NAMESPACE zurin:: DESTINATION ${ZURIN_CMAKE_DIR}
  COMPONENT development)
if(ZURIN_BUILD_STATIC)
  install(TARGETS zurin_static EXPORT zurinStaticTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(EXPORT zurinStaticTargets NAMESPACE zurin:: DESTINATION ${ZURIN_CMAKE_DIR}
    COMPONENT development)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zurinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zurinConfig.cmake INSTALL_DESTINATION ${ZURIN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zurinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zurinConfig.cmake
              ${PROJECT_BINARY_DIR}/zurinConfigVersion.cmake
  DESTINATION ${ZURIN_CMAKE_DIR} COMPONENT development)

# The .pc file finds its prefix from where it lies, so an installed tree can
# be moved (or installed with --prefix) and still be found. A build for /usr
# (the Debian packages) names the prefix itself: a path such as
# /usr/lib/x86_64-linux-gnu/pkgconfig/../../../include is hard to read, and
# pkg-config does not see it as the system's folder, which it leaves out.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ZURIN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH ZURIN_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" ZURIN_PC_TO_PREFIX "${ZURIN_PC_TO_PREFIX}")
  set(ZURIN_PC_PREFIX "\${pcfiledir}/${ZURIN_PC_TO_PREFIX}")
endif()
list(TRANSFORM ZURIN_CXX_RUNTIME PREPEND "-l" OUTPUT_VARIABLE ZURIN_PC_CXX_RUNTIME)
list(JOIN ZURIN_PC_CXX_RUNTIME " " ZURIN_PC_CXX_RUNTIME)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zurin.pc.in ${PROJECT_BINARY_DIR}/zurin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zurin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
