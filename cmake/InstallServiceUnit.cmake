# Run at install time (install(CODE) in tools/CMakeLists.txt): writes
# zurin-fetch.service with ExecStart naming the program where this install
# puts it. `cmake --install --prefix P` sets CMAKE_INSTALL_PREFIX only now, so
# a unit configured with the build would name the configure-time prefix.
# DESTDIR (as CPack stages a package) is not part of the path on the host.
#
# Set by the caller: zurin_unit_template (the .in file), zurin_unit_staging
# (a folder of the build tree), zurin_unit_bindir (CMAKE_INSTALL_BINDIR).
if(IS_ABSOLUTE "${zurin_unit_bindir}")
  set(ZURIN_INSTALLED_BINDIR "${zurin_unit_bindir}")
else()
  set(ZURIN_INSTALLED_BINDIR "${CMAKE_INSTALL_PREFIX}/${zurin_unit_bindir}")
endif()
# One staged copy per destination, so that installs of one build to several
# prefixes at once (as the tests do) never install each other's unit.
string(MD5 zurin_unit_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(zurin_unit_staged "${zurin_unit_staging}/${zurin_unit_key}/zurin-fetch.service")
configure_file("${zurin_unit_template}" "${zurin_unit_staged}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
  FILES "${zurin_unit_staged}")
unset(ZURIN_INSTALLED_BINDIR)
unset(zurin_unit_key)
unset(zurin_unit_staged)
