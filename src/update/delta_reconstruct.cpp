#include "update/delta_reconstruct.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/byte_order.h"
#include "common/large_buffer.h"
#include "sigdb/delta_format.h"

namespace zurin::update {
namespace {

using sigdb::ControlTriple;
using sigdb::DeltaBodyHeader;

constexpr uint32_t kSizeTrailerSize = sigdb::kDeltaSizeTrailerSize;
constexpr uint32_t kBodyHeaderSize = sigdb::kDeltaBodyHeaderSize;
constexpr uint32_t kTripleSize = sigdb::kControlTripleSize;

// The four lengths at the front of a delta body, checked against each other
// and against the body's length, with the blocks they delimit.
struct DeltaBody {
  const unsigned char* control;
  const unsigned char* diff;
  const unsigned char* extra;
  uint32_t control_length;
  uint32_t diff_length;
  uint32_t extra_length;
  uint32_t new_size;
};

// Every test on the lengths alone. The loop can only succeed when the blocks
// are used up exactly and it stops at the new size, so the triples' counts
// sum to both D + E and N, and the control block holds whole triples: a body
// that breaks either rule is refused here, before the new size is allocated.
// That also bounds the allocation by the bytes actually decompressed.
std::optional<DeltaBody> parse_body(const unsigned char* body, uint32_t length) {
  if (length < kBodyHeaderSize) return std::nullopt;
  const DeltaBodyHeader header = sigdb::load_body_header(body);
  const int32_t control = header.control_length;
  const int32_t diff = header.diff_length;
  const int32_t extra = header.extra_length;
  const int32_t new_size = header.new_size;
  if (control < 0 || diff < 0 || extra < 0 || new_size < 0) return std::nullopt;

  // Sums in 64 bits: a sum that matches only after 32-bit wrap must fail.
  const uint64_t blocks =
      uint64_t{kBodyHeaderSize} + uint64_t(control) + uint64_t(diff) + uint64_t(extra);
  if (blocks != length) return std::nullopt;
  if (uint32_t(control) % kTripleSize != 0) return std::nullopt;
  if (uint64_t(diff) + uint64_t(extra) != uint64_t(new_size)) return std::nullopt;

  DeltaBody b;
  b.control_length = uint32_t(control);
  b.diff_length = uint32_t(diff);
  b.extra_length = uint32_t(extra);
  b.new_size = uint32_t(new_size);
  b.control = body + kBodyHeaderSize;
  b.diff = b.control + b.control_length;
  b.extra = b.diff + b.diff_length;
  return b;
}

// out[i] = diff[i] + old[old_position + i] (mod 256) for the i in [0, count)
// whose old byte lies inside the old data; the other diff bytes are copied as
// they are. One pass over the output: clipping the range first leaves two
// plain copies and one loop that the compiler vectorises.
void apply_diff(unsigned char* out, const unsigned char* diff, uint32_t count, int64_t old_position,
                const unsigned char* old_data, uint32_t old_length) {
  const int64_t first = std::clamp<int64_t>(old_position, 0, old_length);
  const int64_t last = std::clamp<int64_t>(old_position + count, first, old_length);
  // Offsets into the step's bytes: [0, head) and [tail, count) lie outside.
  const int64_t head = std::clamp<int64_t>(first - old_position, 0, count);
  const int64_t tail = std::clamp<int64_t>(last - old_position, head, count);
  std::memcpy(out, diff, static_cast<std::size_t>(head));
  const unsigned char* from = old_data + first;  // the old byte of step offset head
  for (int64_t k = head; k < tail; ++k) {
    out[k] = static_cast<unsigned char>(diff[k] + from[k - head]);
  }
  std::memcpy(out + tail, diff + tail, static_cast<std::size_t>(count - tail));
}

std::optional<Reconstruction> apply_body(const DeltaBody& body, const unsigned char* old_data,
                                         uint32_t old_length) {
  MemBlock result(static_cast<unsigned char*>(mem_alloc_large(body.new_size)));
  if (!result) return std::nullopt;
  unsigned char* const out = result.get();
  const uint32_t new_size = body.new_size;

  uint32_t new_position = 0;
  int64_t old_position = 0;  // kept inside the int32 range, see below
  uint32_t control_used = 0, diff_used = 0, extra_used = 0;

  while (new_position < new_size) {
    if (body.control_length - control_used < kTripleSize) return std::nullopt;
    const ControlTriple triple = sigdb::load_control_triple(body.control + control_used);
    const int32_t diff_count = triple.diff_count;
    const int32_t extra_count = triple.extra_count;
    const int32_t seek = triple.seek;
    control_used += kTripleSize;

    if (diff_count < 0 || uint64_t{new_position} + uint32_t(diff_count) > new_size) {
      return std::nullopt;
    }
    const auto x = uint32_t(diff_count);
    if (x > body.diff_length - diff_used) return std::nullopt;
    apply_diff(out + new_position, body.diff + diff_used, x, old_position, old_data, old_length);
    diff_used += x;

    if (extra_count < 0 || uint64_t{new_position} + x + uint32_t(extra_count) > new_size) {
      return std::nullopt;
    }
    const auto y = uint32_t(extra_count);
    if (y > body.extra_length - extra_used) return std::nullopt;
    std::memcpy(out + new_position + x, body.extra + extra_used, y);
    extra_used += y;

    new_position += x + y;
    // The old position is a signed 32-bit cursor; a delta whose seeks carry it
    // outside that range is malformed and fails rather than wrapping.
    old_position += int64_t{diff_count} + seek;
    if (old_position < std::numeric_limits<int32_t>::min() ||
        old_position > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
  }

  if (control_used != body.control_length || diff_used != body.diff_length ||
      extra_used != body.extra_length) {
    return std::nullopt;
  }
  return Reconstruction{std::move(result), new_size};
}

}  // namespace

std::optional<Reconstruction> delta_reconstruct(const unsigned char* payload,
                                                uint32_t payload_length,
                                                const unsigned char* old_data,
                                                uint32_t old_length) {
  if (payload_length < kSizeTrailerSize) return std::nullopt;
  const uint32_t stream_length = payload_length - kSizeTrailerSize;
  const uint32_t capacity = load_u32(payload + stream_length);

  // The trailer sizes the buffer in advance, so nothing grows while the
  // stream is decoded; a stream that needs more fails (BZ_OUTBUFF_FULL).
  MemBlock body(static_cast<unsigned char*>(mem_alloc_large(capacity)));
  if (!body) return std::nullopt;
  unsigned int body_length = capacity;
  // libbz2 takes non-const pointers but only reads the source.
  char* source = const_cast<char*>(reinterpret_cast<const char*>(payload));
  const int bz = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(body.get()), &body_length,
                                            source, stream_length, /*small=*/0,
                                            /*verbosity=*/0);
  if (bz != BZ_OK) return std::nullopt;

  const std::optional<DeltaBody> parsed = parse_body(body.get(), body_length);
  if (!parsed) return std::nullopt;
  return apply_body(*parsed, old_data, old_length);
}

}  // namespace zurin::update
