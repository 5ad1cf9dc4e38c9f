/*
 * Reads one version word from the start of a signature or delta file: header_of checks length and
 * magic, and each public function picks the magic and the field.
 */
#include "mirror/signature_header.h"

#include <cstring>

#include "sigdb/format.h"

namespace zurin::mirror {

namespace {

// The header of a file with `magic` that holds more than its header.
std::optional<sigdb::SignatureFileHeader> header_of(std::string_view file,
                                                    const char (&magic)[sigdb::kMagicSize]) {
  sigdb::SignatureFileHeader header;
  // At least one byte must follow the 32-byte header: 33 bytes pass, 32 do not.
  if (file.size() <= sizeof header) return std::nullopt;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.magic, magic, sizeof header.magic) != 0) return std::nullopt;
  return header;
}

}  // namespace

// With a shorter probe, header_of would reject even a good file's start.
static_assert(kSignatureProbeSize == sizeof(sigdb::SignatureFileHeader) + 1);

std::optional<uint32_t> signature_version(std::string_view file) {
  const auto header = header_of(file, sigdb::kSignatureMagic);
  if (!header) return std::nullopt;
  return header->version;
}

std::optional<uint32_t> delta_base_version(std::string_view file) {
  const auto header = header_of(file, sigdb::kDeltaMagic);
  if (!header) return std::nullopt;
  return header->base_version;
}

}  // namespace zurin::mirror
