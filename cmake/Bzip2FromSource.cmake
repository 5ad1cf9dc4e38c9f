# bzip2 for a Windows build: Debian's bzip2 source package (apt-get source
# bzip2, which scripts/install-deps.sh unpacks into the folder below),
# compiled into a static library without its stdio functions and linked
# into zurin.dll, so the DLL needs no bzip2 DLL. The library calls only
# BZ2_bzBuffToBuffDecompress; the tests' delta writer compresses with it too.
set(ZURIN_BZIP2_SOURCE_DIR /var/cache/zurin-tests/bzip2/bzip2-1.0.8 CACHE PATH
    "bzip2's sources for a Windows build (Debian's source package)")
if(NOT EXISTS ${ZURIN_BZIP2_SOURCE_DIR}/bzlib.h)
  message(FATAL_ERROR "bzip2's sources are not at ${ZURIN_BZIP2_SOURCE_DIR}: "
                      "scripts/install-deps.sh --windows unpacks them there")
endif()
add_library(zurin_bzip2 STATIC
  ${ZURIN_BZIP2_SOURCE_DIR}/blocksort.c
  ${ZURIN_BZIP2_SOURCE_DIR}/huffman.c
  ${ZURIN_BZIP2_SOURCE_DIR}/crctable.c
  ${ZURIN_BZIP2_SOURCE_DIR}/randtable.c
  ${ZURIN_BZIP2_SOURCE_DIR}/compress.c
  ${ZURIN_BZIP2_SOURCE_DIR}/decompress.c
  ${ZURIN_BZIP2_SOURCE_DIR}/bzlib.c)
target_compile_definitions(zurin_bzip2 PUBLIC BZ_NO_STDIO)
target_include_directories(zurin_bzip2 SYSTEM PUBLIC ${ZURIN_BZIP2_SOURCE_DIR})
target_compile_options(zurin_bzip2 PRIVATE -w -ffunction-sections -fdata-sections)
add_library(BZip2::BZip2 ALIAS zurin_bzip2)
