// Any bytes as a delta body (lengths, control triples, diff and extra
// blocks), compressed here so that the fuzzer explores the body's checks and
// the reconstruction loop rather than the bzip2 decoder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "delta/delta_file.h"
#include "old_file.h"
#include "sigdb/delta_format.h"
#include "update/delta_reconstruct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return -1;
  std::optional<zurin::Bytes> stream = zurin::delta::bzip2_compress({data, size}, 1);
  if (!stream) return -1;
  zurin::Bytes& payload = *stream;
  const auto compressed = static_cast<uint32_t>(payload.size());
  zurin::append_u32(payload, static_cast<uint32_t>(size));

  const std::vector<uint8_t>& old_file = fuzz_old_file();
  auto result = zurin::update::delta_reconstruct(
      payload.data(), compressed + zurin::sigdb::kDeltaSizeTrailerSize, old_file.data(),
      static_cast<uint32_t>(old_file.size()));
  if (result && result->size > 0) {
    volatile uint8_t sink = result->bytes.get()[result->size - 1];
    (void)sink;
  }
  return 0;
}
