# Debian packages with CPack (scripts/package-deb.sh builds them):
#   libzurin1     the shared library                   (component libraries)
#   libzurin-dev  header, .so link, CMake package, .pc (component development)
#   zurin         the program, man page, completion,   (component programs)
#                 the fetch service, timer and user
#   python3-zurin the Python bindings                  (component python)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so the library lands in the
# multiarch directory the loader searches (and no RUNPATH is written).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zurin)
set(CPACK_PACKAGE_VENDOR "the zurin developers")
set(CPACK_PACKAGE_CONTACT "zurin developers <zurin@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description below starts with its own synopsis line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libraries development programs python)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(ZURIN_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libzurin1)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
  "application-signature engine (shared library)
zurin names applications from file digests and version information,
answers catalogue queries and updates its signature database from delta
files, through a flat C interface.

This package holds the shared library.")
# An shlibs file for the packages that link the library (only libzurin1
# holds a shared object), and the ldconfig trigger that goes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Maintainer scripts of our own: without them CPack writes ones that call
# ldconfig beside the trigger.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/libzurin1/triggers
  ${PROJECT_SOURCE_DIR}/packaging/debian/libzurin1/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/libzurin1/postrm)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzurin-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libzurin1 (= ${ZURIN_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "application-signature engine (development files)
zurin names applications from file digests and version information,
answers catalogue queries and updates its signature database from delta
files, through a flat C interface.

This package holds the header, the CMake package and the pkg-config file.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zurin)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# fetch loads libcurl when its first download starts (tools/zurin/mirror/
# curl_library.h), so the shared-library scan cannot see it; the rest of the
# program's dependencies come from that scan.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# zurin-fetch.service runs as a system user of its own, made on install.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/zurin/postinst)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "application-signature database tool
zurin names applications from file digests and version information,
answers catalogue queries and updates its signature database from delta
files.

This package holds the zurin program, which builds, checks, inspects,
queries and updates signature databases.")

# The bindings are pure Python over ctypes: the package the library's own
# version needs, for any architecture, in the folder Debian's python3 searches.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zurin)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libzurin1 (= ${ZURIN_DEB_VERSION}), python3:any (>= 3.9)")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "application-signature engine (Python bindings)
zurin names applications from file digests and version information,
answers catalogue queries and updates its signature database from delta
files, through a flat C interface.

This package holds the Python module zurin, which loads libzurin.so.1.")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/zurin/
  DESTINATION lib/python3/dist-packages/zurin COMPONENT python EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

# Each package carries its copyright file and the Debian changelog.
set(CPACK_DEBIAN_PACKAGE_CONTACT ${CPACK_PACKAGE_CONTACT})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
  ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
          > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(zurin_deb_changelog ALL
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
set(zurin_deb_packages libzurin1 libzurin-dev zurin python3-zurin)
foreach(component package IN ZIP_LISTS CPACK_COMPONENTS_ALL zurin_deb_packages)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

# libzurin1's maintainer scripts are empty on purpose (see above), which
# lintian is told.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/libzurin1/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libzurin1
  COMPONENT libraries EXCLUDE_FROM_ALL)

include(CPack)
