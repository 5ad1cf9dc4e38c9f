# Cross-building zurin.dll with Debian's mingw-w64, the architecture named
# by ZURIN_MINGW_TRIPLE (the files beside this one set it). The "-posix"
# compilers: GCC's win32 thread model has no std::thread or std::mutex,
# which the tests and GoogleTest need (the library's own lock is a critical
# section either way). Programs built here run under wine: CTest starts them
# through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZURIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZURIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZURIN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZURIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh ${ZURIN_WINE_LOADER})
