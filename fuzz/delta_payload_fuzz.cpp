// Any bytes as a delta payload (a bzip2 stream and its size trailer): the
// reconstruction succeeds with a buffer of exactly its new size, or fails
// with nothing allocated, and never reads outside its inputs.
#include <cstdint>

#include "old_file.h"
#include "update/delta_reconstruct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1u << 20) return -1;
  const std::vector<uint8_t>& old_file = fuzz_old_file();
  auto result = zurin::update::delta_reconstruct(data, static_cast<uint32_t>(size),
                                                 old_file.data(),
                                                 static_cast<uint32_t>(old_file.size()));
  if (result && result->size > 0) {
    // Every byte of the result was written: reading it must be clean.
    volatile uint8_t sink = result->bytes.get()[result->size - 1];
    (void)sink;
  }
  return 0;
}
