#include "ident/app_digest_search.h"

#include <cstddef>
#include <cstring>

namespace zurin::ident {
namespace {

using sigdb::DigestEntry;

struct Key {
  uint64_t high, low;  // digest bytes 0-7 and 8-15, big-endian
};

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

inline Key key_of(const uint8_t* digest) { return {load_be64(digest), load_be64(digest + 8)}; }

#if defined(__SIZEOF_INT128__)
// The digest as one 128-bit number: comparing two is a subtraction with
// borrow, which leaves no branch for the compiler to make.
__extension__ using Wide = unsigned __int128;

inline Wide wide_of(Key k) { return (static_cast<Wide>(k.high) << 64) | k.low; }

// The high 64 bits of a * b.
inline uint64_t high_product(uint64_t a, uint32_t b) {
  return static_cast<uint64_t>((static_cast<Wide>(a) * b) >> 64);
}
#else
// Targets without 128-bit numbers (32-bit x86): the two words, compared with
// bitwise operators so that the comparison stays free of branches.
struct Wide {
  uint64_t high, low;
};

inline bool operator<(Wide a, Wide b) {
  return (a.high < b.high) | ((a.high == b.high) & (a.low < b.low));
}

inline Wide wide_of(Key k) { return {k.high, k.low}; }

// The high 64 bits of a * b, from the two 32-bit halves of a: the sum cannot
// overflow, (2^32 - 1)^2 + 2^32 - 1 < 2^64.
inline uint64_t high_product(uint64_t a, uint32_t b) {
  const uint64_t low = (a & 0xFFFFFFFFu) * b, high = (a >> 32) * b;
  return (high + (low >> 32)) >> 32;
}
#endif

inline uint32_t entry_below(const DigestEntry& e, Wide k) {
  return wide_of(key_of(e.digest)) < k ? 1u : 0u;
}

inline uint32_t high_below(const DigestEntry& e, uint64_t high) {
  return load_be64(e.digest) < high ? 1u : 0u;
}

// The first index in [first, first + n] whose entry is not below k (the end
// when none is), by `below(entry, k)`. Branch-free: each halving is a
// conditional move, and both entries the next halving may probe are fetched
// while this one compares.
template <typename K, uint32_t (*below)(const DigestEntry&, K)>
uint32_t lower_bound_by(const DigestEntry* table, uint32_t first, uint32_t n, K k) {
  if (n == 0) return first;
  // Byte offsets keep the multiply by the entry size off the dependency
  // chain from one halving to the next.
  const auto* base = reinterpret_cast<const unsigned char*>(table + first);
  constexpr std::size_t kEntry = sizeof(DigestEntry);
  while (n > 1) {
    const uint32_t half = n / 2;
    const uint32_t next_half = (n - half) / 2;
    __builtin_prefetch(base + next_half * kEntry);
    __builtin_prefetch(base + (half + next_half) * kEntry);
    const std::size_t step = half * kEntry;
    // A mask, not a condition: the outcome is a coin toss for the predictor.
    const std::size_t is_below = below(*reinterpret_cast<const DigestEntry*>(base + step), k);
    base += step & (0u - is_below);
    n -= half;
  }
  const auto* last = reinterpret_cast<const DigestEntry*>(base);
  return static_cast<uint32_t>(last - table) + below(*last, k);
}

uint32_t lower_bound(const DigestEntry* table, uint32_t first, uint32_t n, Key key) {
  return lower_bound_by<Wide, entry_below>(table, first, n, wide_of(key));
}

// The same bound, found on the first words alone, which are cheaper to
// compare on the chain of halvings: every entry before the first one whose
// first word is not below k's is below k. That entry is the bound unless its
// first word equals k's and its second is smaller, a tie that uniform
// digests almost never make; then the bound is searched on whole digests
// from it on, so a table of equal first words stays O(log n).
uint32_t lower_bound_first_words(const DigestEntry* table, uint32_t first, uint32_t n, Key key) {
  const uint32_t end = first + n;
  const uint32_t i = lower_bound_by<uint64_t, high_below>(table, first, n, key.high);
  if (i == end || entry_below(table[i], wide_of(key)) == 0) return i;
  return lower_bound(table, i, end - i, key);
}

const DigestEntry* match_at(const DigestEntry* table, uint32_t count, uint32_t index, Key k) {
  if (index >= count) return nullptr;
  const Key x = key_of(table[index].digest);
  return x.high == k.high && x.low == k.low ? &table[index] : nullptr;
}

// Interpolation pays off once the table is too large for the caches to hold
// the upper levels of the binary search.
constexpr uint32_t kInterpolationMinCount = 4096;
// At most this many interpolation steps, and none on a range this small: a
// range of kBinaryRange entries is fetched whole, all its lines at once, so
// that the binary search over it runs from the cache.
constexpr int kMaxInterpolationSteps = 3;
constexpr uint32_t kBinaryRange = 64;

// A window radius of 2 to 4 standard deviations of where the bound of a
// uniform key falls among `unknown` entries (at most sqrt(unknown) / 2): a
// power of two between sqrt(unknown) and 2 sqrt(unknown), found without a
// square root.
inline double window_radius(uint32_t unknown) {
  const int bits = 32 - __builtin_clz(unknown | 1u);
  return static_cast<double>(uint32_t{1} << ((bits + 1) / 2));
}

// Narrows [lo, hi], the range that holds the lower bound of k. Below lo the
// entries are below k, from hi on they are not; low_value and high_value are
// the first words of the entries just outside the range (0 and 2^64 before
// the first probe, where the estimate is a plain product). Each step
// estimates the bound's position from k's first word between those two and
// probes a window on either side of it; both probes are loaded before either
// is judged, so they wait on memory together.
void interpolate(const DigestEntry* table, Key k, uint32_t& lo, uint32_t& hi) {
  const Wide key = wide_of(k);
  const auto key_value = static_cast<double>(k.high);
  double low_value = 0.0, high_value = 18446744073709551616.0;  // 2^64
  double estimate = static_cast<double>(high_product(k.high, hi));
  for (int step = 0;;) {
    const double radius = window_radius(hi - lo);
    const double below = estimate - radius, above = estimate + radius;
    // Probe indices inside [lo, hi - 1]; the doubles are clamped before
    // conversion, so any estimate yields a valid index.
    const auto first = static_cast<double>(lo), last = static_cast<double>(hi - 1);
    const auto probe_low = static_cast<uint32_t>(below <= first  ? first
                                                 : below >= last ? last
                                                                 : below);
    const auto probe_high = static_cast<uint32_t>(above <= first  ? first
                                                  : above >= last ? last
                                                                  : above);
    const DigestEntry& e_low = table[probe_low];
    const DigestEntry& e_high = table[probe_high];
    const uint32_t low_below = entry_below(e_low, key), high_below = entry_below(e_high, key);
    // Sorted, e_low <= e_high: the bound is before, inside or after the window.
    if (high_below != 0) {
      lo = probe_high + 1;
      low_value = static_cast<double>(load_be64(e_high.digest));
    } else if (low_below != 0) {
      lo = probe_low + 1;
      low_value = static_cast<double>(load_be64(e_low.digest));
      hi = probe_high;
      high_value = static_cast<double>(load_be64(e_high.digest));
    } else {
      hi = probe_low;
      high_value = static_cast<double>(load_be64(e_low.digest));
    }
    if (++step == kMaxInterpolationSteps || hi - lo <= kBinaryRange) return;
    // Outside its bracket only in an unsorted table; equal brackets give no
    // estimate. Either way binary search takes over.
    if (!(low_value <= key_value && key_value <= high_value && low_value < high_value)) return;
    const double fraction = (key_value - low_value) / (high_value - low_value);
    estimate = static_cast<double>(lo) + fraction * static_cast<double>(hi - lo);
  }
}

}  // namespace

const DigestEntry* find_app_digest(const DigestEntry* table, uint32_t count,
                                   const uint8_t* digest) {
  const Key k = key_of(digest);
  uint32_t lo = 0, hi = count;
  if (count >= kInterpolationMinCount) {
    interpolate(table, k, lo, hi);
    if (hi - lo <= kBinaryRange) {
      const auto* line = reinterpret_cast<const unsigned char*>(table + lo);
      const auto* end = reinterpret_cast<const unsigned char*>(table + hi);
      for (; line < end; line += 64) __builtin_prefetch(line);
    }
  }
  return match_at(table, count, lower_bound_first_words(table, lo, hi - lo, k), k);
}

}  // namespace zurin::ident
