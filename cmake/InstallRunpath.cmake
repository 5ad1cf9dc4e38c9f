# Installed programs find the installed library through a RUNPATH relative to
# themselves ($ORIGIN/../lib, or ../lib/<multiarch> where GNUInstallDirs
# chooses that), so an install under any prefix runs as it lies and can be
# moved. Where the library directory is one the loader searches anyway (a
# /usr install, as the Debian packages are), no RUNPATH is written.
file(RELATIVE_PATH zurin_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${zurin_bin_to_lib}")
endif()
# RUNPATH rather than the older RPATH, so LD_LIBRARY_PATH can still override.
if(NOT WIN32)
  add_link_options("LINKER:--enable-new-dtags")
endif()
