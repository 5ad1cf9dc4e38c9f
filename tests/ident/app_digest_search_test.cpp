#include "ident/app_digest_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zurin::ident {
namespace {

using sigdb::DigestEntry;

bool digest_less(const DigestEntry& a, const DigestEntry& b) {
  return std::memcmp(a.digest, b.digest, 16) < 0;
}

// The first entry with the digest, by the standard library: the oracle.
const DigestEntry* oracle(const std::vector<DigestEntry>& table, const uint8_t* digest) {
  DigestEntry probe{};
  std::memcpy(probe.digest, digest, 16);
  const auto it = std::lower_bound(table.begin(), table.end(), probe, digest_less);
  return it != table.end() && std::memcmp(it->digest, digest, 16) == 0 ? &*it : nullptr;
}

DigestEntry entry(uint64_t high, uint64_t low, uint32_t id) {
  DigestEntry e{};
  for (int n = 0; n < 8; ++n) {
    e.digest[n] = static_cast<uint8_t>(high >> (56 - 8 * n));
    e.digest[8 + n] = static_cast<uint8_t>(low >> (56 - 8 * n));
  }
  e.id = id;
  return e;
}

// Tables of several shapes: the first words uniform as MD5 makes them, all
// equal, clustered at a few values, growing exponentially; each with runs of
// equal digests.
std::vector<DigestEntry> make_table(const std::string& shape, uint32_t count,
                                    std::mt19937_64& rng) {
  std::vector<DigestEntry> t;
  for (uint32_t n = 0; n < count; ++n) {
    uint64_t high = rng();
    if (shape == "equal_first_words") high = 0x8000000000000000u;
    if (shape == "clustered") high = (rng() % 3) * 0x10000u + rng() % 4;
    if (shape == "exponential") high = uint64_t{1} << (rng() % 64);
    t.push_back(entry(high, shape == "clustered" ? rng() % 64 : rng(), n + 1));
    if (n % 97 == 0) {  // duplicates, with ids in table order after the sort
      for (int copy = 0; copy < 3; ++copy) t.push_back(t.back());
    }
  }
  std::stable_sort(t.begin(), t.end(), digest_less);
  for (uint32_t n = 0; n < t.size(); ++n) t[n].id = n + 1;
  return t;
}

TEST(AppDigestSearch, AgreesWithLowerBoundOnEveryShapeAndSize) {
  std::mt19937_64 rng(42);
  for (const char* shape : {"uniform", "equal_first_words", "clustered", "exponential"}) {
    for (uint32_t count : {0u, 1u, 2u, 3u, 31u, 100u, 4095u, 4096u, 5000u, 200000u}) {
      const std::vector<DigestEntry> t = make_table(shape, count, rng);
      const auto size = static_cast<uint32_t>(t.size());
      // Every entry, its neighbours a unit above and below, and random misses.
      std::vector<DigestEntry> probes;
      for (std::size_t n = 0; n < t.size(); n += 1 + t.size() / 3000) {
        DigestEntry e = t[n];
        probes.push_back(e);
        e.digest[15] = static_cast<uint8_t>(e.digest[15] + 1);
        probes.push_back(e);
        e.digest[15] = static_cast<uint8_t>(e.digest[15] - 2);
        probes.push_back(e);
      }
      for (int n = 0; n < 300; ++n) probes.push_back(entry(rng(), rng(), 0));
      probes.push_back(entry(0, 0, 0));
      probes.push_back(entry(~uint64_t{0}, ~uint64_t{0}, 0));
      for (const DigestEntry& p : probes) {
        ASSERT_EQ(find_app_digest(t.data(), size, p.digest), oracle(t, p.digest))
            << shape << ", " << size << " entries";
      }
    }
  }
}

// Out of order, a search may miss, but whatever it answers has the digest.
TEST(AppDigestSearch, UnsortedTableAnswersOnlyEqualDigests) {
  std::mt19937_64 rng(9);
  std::vector<DigestEntry> t;
  for (uint32_t n = 0; n < 20000; ++n) t.push_back(entry(rng(), rng(), n));
  std::sort(t.begin(), t.begin() + 10000, digest_less);  // half sorted, half not
  for (int n = 0; n < 5000; ++n) {
    const DigestEntry& probe = t[rng() % t.size()];
    const DigestEntry* found = find_app_digest(t.data(), 20000, probe.digest);
    if (found != nullptr) {
      ASSERT_EQ(std::memcmp(found->digest, probe.digest, 16), 0);
    }
  }
}

}  // namespace
}  // namespace zurin::ident
