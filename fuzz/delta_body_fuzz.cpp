// Any bytes as a delta body (lengths, control triples, diff and extra
// blocks), compressed here so that the fuzzer explores the body's checks and
// the reconstruction loop rather than the bzip2 decoder.
#include <bzlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "old_file.h"
#include "update/delta_reconstruct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return -1;
  std::vector<char> payload(size + size / 100 + 600 + 4);
  unsigned int compressed = static_cast<unsigned int>(payload.size() - 4);
  std::vector<char> body(data, data + size);
  if (BZ2_bzBuffToBuffCompress(payload.data(), &compressed, body.data(),
                               static_cast<unsigned int>(size), 1, 0, 0) != BZ_OK) {
    return -1;
  }
  const uint32_t trailer = static_cast<uint32_t>(size);
  std::memcpy(payload.data() + compressed, &trailer, 4);

  const std::vector<uint8_t>& old_file = fuzz_old_file();
  auto result = zurin::update::delta_reconstruct(
      reinterpret_cast<const uint8_t*>(payload.data()), compressed + 4, old_file.data(),
      static_cast<uint32_t>(old_file.size()));
  if (result && result->size > 0) {
    volatile uint8_t sink = result->bytes.get()[result->size - 1];
    (void)sink;
  }
  return 0;
}
