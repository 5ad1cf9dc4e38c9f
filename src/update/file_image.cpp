/*
 * Reads a file into an owned buffer, and separately checks a buffer's magic and checksum. Reading
 * accepts any content, so the check must come before header fields are used.
 */
#include "update/file_image.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/large_buffer.h"
#include "common/platform.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"
#include "zurin.h"

namespace zurin::update {

int read_file_image(const char* path, FileImage* image) {
  platform::InputFile file;
  if (!file.open(path)) return RESULT_IO_ERROR;
  if (file.size() == 0 || file.size() > UINT32_MAX) return RESULT_IO_ERROR;

  const auto size = static_cast<uint32_t>(file.size());
  MemBlock bytes(static_cast<unsigned char*>(mem_alloc_large(size)));
  if (!bytes || !file.read_exact(bytes.get(), size)) return RESULT_IO_ERROR;

  // `image` is changed only from here on, so a failed read leaves it as it was.
  image->bytes = std::move(bytes);
  image->size = size;
  image->ownership = file.ownership();
  return RESULT_OK;
}

bool is_valid_image(const unsigned char* bytes, uint32_t size, const char (&magic)[4]) {
  // Tested first, to keep the header reads inside the buffer and the subtraction below from
  // wrapping; a file of exactly 32 bytes is refused.
  if (size <= sigdb::kHeaderSize) return false;
  if (std::memcmp(bytes + sigdb::kHeaderMagicOffset, magic, sizeof magic) != 0) return false;
  const uint32_t stored = load_u32(bytes + sigdb::kHeaderChecksumOffset);
  const uint32_t computed =
      sigdb::crc32_update(0, bytes + sigdb::kHeaderSize, size - uint32_t{sigdb::kHeaderSize});
  return stored == computed;
}

}  // namespace zurin::update
