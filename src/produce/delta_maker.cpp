#include "produce/delta_maker.h"

#include <bzlib.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/byte_order.h"
#include "produce/file_writer.h"
#include "sigdb/format.h"

namespace zurin::produce {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::size_t kWindow = 16;

struct Match {
  std::size_t new_start;
  std::size_t old_start;
  std::size_t length;
};

uint64_t window_hash(const uint8_t* p) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
  h ^= h >> 29;
  return h * 0xBF58476D1CE4E5B9ull;
}

// Greedy matching: at each position of the new file, the most recent old
// window with the same hash, verified and extended forward.
std::vector<Match> find_matches(const Bytes& old_file, const Bytes& new_file) {
  std::vector<Match> matches;
  if (old_file.size() < kWindow || new_file.size() < kWindow) return matches;

  std::size_t bits = 10;
  while ((std::size_t{1} << bits) < old_file.size() * 2 && bits < 28) ++bits;
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> index(mask + 1, kEmpty);
  for (std::size_t i = 0; i + kWindow <= old_file.size(); ++i) {
    index[window_hash(&old_file[i]) & mask] = i;
  }

  std::size_t p = 0;
  while (p + kWindow <= new_file.size()) {
    const std::size_t q = index[window_hash(&new_file[p]) & mask];
    if (q == kEmpty || std::memcmp(&old_file[q], &new_file[p], kWindow) != 0) {
      ++p;
      continue;
    }
    std::size_t len = kWindow;
    while (p + len < new_file.size() && q + len < old_file.size() &&
           old_file[q + len] == new_file[p + len]) {
      ++len;
    }
    matches.push_back({p, q, len});
    p += len;
  }
  return matches;
}

void put_i32(Bytes& out, int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw std::runtime_error("file too large for a delta");
  }
  uint8_t w[4];
  store_u32(w, static_cast<uint32_t>(static_cast<int32_t>(v)));
  out.insert(out.end(), w, w + 4);
}

// The uncompressed delta body: four lengths, then the control, diff and
// extra blocks.
Bytes make_body(const Bytes& old_file, const Bytes& new_file) {
  std::vector<Match> matches = find_matches(old_file, new_file);
  // A match of length 0 at the start of both files lets the leading extra
  // bytes and the first seek take the same form as every other step.
  matches.insert(matches.begin(), Match{0, 0, 0});

  Bytes control, diff, extra;
  for (std::size_t k = 0; k < matches.size() && !new_file.empty(); ++k) {
    const Match& m = matches[k];
    const bool last = k + 1 == matches.size();
    const std::size_t gap_start = m.new_start + m.length;
    const std::size_t gap_end = last ? new_file.size() : matches[k + 1].new_start;
    const std::size_t old_after = m.old_start + m.length;
    const int64_t seek = last ? 0 : static_cast<int64_t>(matches[k + 1].old_start) -
                                        static_cast<int64_t>(old_after);
    if (m.length == 0 && gap_end == gap_start && seek == 0) continue;

    for (std::size_t i = 0; i < m.length; ++i) {
      diff.push_back(static_cast<uint8_t>(new_file[m.new_start + i] - old_file[m.old_start + i]));
    }
    extra.insert(extra.end(), new_file.begin() + static_cast<std::ptrdiff_t>(gap_start),
                 new_file.begin() + static_cast<std::ptrdiff_t>(gap_end));
    put_i32(control, static_cast<int64_t>(m.length));
    put_i32(control, static_cast<int64_t>(gap_end - gap_start));
    put_i32(control, seek);
  }

  Bytes body;
  put_i32(body, static_cast<int64_t>(control.size()));
  put_i32(body, static_cast<int64_t>(diff.size()));
  put_i32(body, static_cast<int64_t>(extra.size()));
  put_i32(body, static_cast<int64_t>(new_file.size()));
  body.insert(body.end(), control.begin(), control.end());
  body.insert(body.end(), diff.begin(), diff.end());
  body.insert(body.end(), extra.begin(), extra.end());
  return body;
}

Bytes compress(const Bytes& body) {
  unsigned int capacity = static_cast<unsigned int>(body.size() + body.size() / 100 + 600);
  Bytes out(capacity);
  int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity,
                                   const_cast<char*>(reinterpret_cast<const char*>(body.data())),
                                   static_cast<unsigned int>(body.size()), 9, 0, 30);
  if (r != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(capacity);
  return out;
}

uint32_t version_word_of(const Bytes& file) {
  return file.size() >= 8 ? load_u32(file.data() + sigdb::kHeaderVersionOffset) : 0;
}

}  // namespace

Bytes make_delta(const Bytes& old_file, const Bytes& new_file) {
  if (old_file.size() > 0x7FFFFFFFu || new_file.size() > 0x7FFFFFFFu) {
    throw std::runtime_error("file too large for a delta");
  }
  const Bytes body = make_body(old_file, new_file);
  Bytes payload = compress(body);
  uint8_t trailer[4];
  store_u32(trailer, static_cast<uint32_t>(body.size()));
  payload.insert(payload.end(), trailer, trailer + 4);

  SignatureFileWriter writer(sigdb::kDeltaMagic);
  writer.set_version(version_word_of(new_file));
  writer.set_base_version(version_word_of(old_file));
  writer.add_raw(payload);
  return writer.finish(/*end_record=*/false);
}

}  // namespace zurin::produce
