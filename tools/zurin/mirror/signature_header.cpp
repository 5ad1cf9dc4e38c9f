/*
 * Reads the version word after checking size and magic; a file of exactly the header's size is
 * refused, and memcpy avoids any alignment demand on the view.
 */
#include "mirror/signature_header.h"

#include <cstring>

#include "sigdb/format.h"

namespace zurin::mirror {

std::optional<uint32_t> signature_version(std::string_view file) {
  sigdb::SignatureFileHeader header;
  if (file.size() <= sizeof header) return std::nullopt;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.magic, sigdb::kSignatureMagic, sizeof header.magic) != 0) {
    return std::nullopt;
  }
  return header.version;
}

}  // namespace zurin::mirror
