// Any bytes as the certificate table of a small file: the WIN_CERTIFICATE
// walk, the PKCS#7 parse, the signed-attribute checks and the streamed file
// digest never read outside the input, and every report is well formed. The
// file is a fixed 2 KiB of headers followed by the table, fed in chunks of a
// size taken from the input's length.
#include <cstdint>
#include <span>
#include <vector>

#include "inspect/authenticode.h"

using namespace zurin::inspect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kHeaders = 2048;
  std::vector<uint8_t> file(kHeaders, 0x5A);
  file.insert(file.end(), data, data + size);

  AuthenticodeLayout layout;
  layout.file_size = file.size();
  layout.checksum_offset = 0xD8;
  layout.security_entry_offset = 0x128;
  layout.cert_table_offset = size == 0 ? 0 : kHeaders;
  layout.cert_table_size = size;
  layout.image_end = kHeaders;

  AuthenticodeCheck check = AuthenticodeCheck::parse({data, size}, layout, {});
  const std::size_t chunk = size % 509 + 1;
  const std::span<const uint8_t> all(file);
  for (std::size_t at = 0; at < all.size(); at += chunk) {
    check.update(at, all.subspan(at, std::min(chunk, all.size() - at)));
  }
  const std::vector<SignatureReport> reports = check.finish();
  if (reports.empty() || reports.size() > 17) __builtin_trap();
  if (size == 0 && (reports.size() != 1 || reports[0].state != SignatureState::unsigned_file))
    __builtin_trap();
  if (reports[0].nested) __builtin_trap();
  for (const SignatureReport& r : reports) {
    const bool explained = !r.reason.empty();
    if (size != 0 && r.state == SignatureState::unsigned_file) __builtin_trap();
    if (explained !=
        (r.state == SignatureState::damaged || r.state == SignatureState::file_changed)) {
      __builtin_trap();
    }
    if (r.trusted) __builtin_trap();
    if (signature_state_name(r.state) == nullptr) __builtin_trap();
  }
  if (check.finish().size() != reports.size()) __builtin_trap();
  return 0;
}
