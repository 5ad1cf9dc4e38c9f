// Delta payloads (a bzip2 stream and its size trailer) that get past bzip2:
// the custom mutator decompresses the payload's stream, mutates the delta body
// inside it, compresses it again and writes a size trailer that is mostly
// exact and sometimes short, long or junk-preceded; now and then it mutates the
// payload's raw bytes instead, so the decoder's own failures stay covered.
// The reconstruction must succeed with a buffer of exactly its new size or
// fail with nothing allocated, and never read outside its inputs.
#include <bzlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "delta/delta_file.h"
#include "old_file.h"
#include "sigdb/delta_format.h"
#include "update/delta_reconstruct.h"

namespace {

constexpr std::size_t kMaxBody = 1u << 16;

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 10 == 0) return LLVMFuzzerMutate(data, size, max_size);

  std::vector<uint8_t> body(kMaxBody);
  unsigned int body_length = kMaxBody;
  using zurin::sigdb::kDeltaSizeTrailerSize;
  if (size <= kDeltaSizeTrailerSize ||
      BZ2_bzBuffToBuffDecompress(
          reinterpret_cast<char*>(body.data()), &body_length, reinterpret_cast<char*>(data),
          static_cast<unsigned int>(size - kDeltaSizeTrailerSize), 0, 0) != BZ_OK) {
    body_length = 0;
  }
  body_length = static_cast<unsigned int>(LLVMFuzzerMutate(body.data(), body_length, kMaxBody));

  std::optional<zurin::Bytes> stream = zurin::delta::bzip2_compress({body.data(), body_length}, 1);
  if (!stream) return LLVMFuzzerMutate(data, size, max_size);
  zurin::Bytes& payload = *stream;
  if (random() % 16 == 0)
    payload.insert(payload.end(), random() % 8 + 1, 0xA5);  // after the stream
  uint32_t trailer = body_length;
  switch (random() % 16) {
    case 0: trailer = body_length - 1; break;              // one short
    case 1: trailer = body_length + random() % 64; break;  // room to spare
    case 2: trailer = static_cast<uint32_t>(random()) % (1u << 20); break;
    default: break;
  }
  const auto* t = reinterpret_cast<const uint8_t*>(&trailer);
  payload.insert(payload.end(), t, t + kDeltaSizeTrailerSize);
  if (payload.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, payload.data(), payload.size());
  return payload.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1u << 20) return -1;
  const std::vector<uint8_t>& old_file = fuzz_old_file();
  auto result = zurin::update::delta_reconstruct(data, static_cast<uint32_t>(size), old_file.data(),
                                                 static_cast<uint32_t>(old_file.size()));
  if (result && result->size > 0) {
    // Every byte of the result was written: reading it must be clean.
    volatile uint8_t sink = result->bytes.get()[result->size - 1];
    (void)sink;
  }
  return 0;
}
