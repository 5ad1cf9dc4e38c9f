// Whole files in memory, and the check that patching applies to each of them.
//
// Inputs are read whole rather than mapped: a mapped file that another
// process truncates turns later reads into SIGBUS, while a copy stays valid.
#pragma once

#include <cstdint>

#include "common/memory.h"
#include "common/platform.h"

namespace zurin::update {

struct FileImage {
  MemBlock bytes;
  uint32_t size = 0;
  platform::FileOwnership ownership;
};

// Reads the regular file at `path` whole into `image`. RESULT_IO_ERROR when
// the file cannot be opened or read, is not a regular file, is empty, is 4 GiB
// or larger (file lengths are u32), or its buffer cannot be allocated; else
// RESULT_OK.
int read_file_image(const char* path, FileImage* image);

// True when `bytes` is a file of the kind `magic` names ("ZRNL" or "ZRND"):
// that magic, more than the 32-byte header, and the stream checksum at offset
// 16 equal to crc32_update(0, ...) over every byte after the header. The
// records themselves are not looked at.
bool is_valid_image(const unsigned char* bytes, uint32_t size, const char (&magic)[4]);

}  // namespace zurin::update
