/*
 * Checks the digest lookups of the public interface, by app digest and by signing subject, against
 * small signature files built in memory. Each test describes its tables to a SigFileBuilder, loads
 * the result through LoadedDb and queries the handle that gives. Outputs are filled with a marker
 * before a call, so the tests can tell a written value from one left alone. That matters because
 * the lookups differ: a missed app digest leaves the output as it was, a missed vendor lookup sets
 * it to 0, and refused arguments write nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"

namespace zurin::ident {
namespace {

using produce::DigestRow;
using test::Digest;
using test::digest_of;
using test::LoadedDb;
using test::SigFileBuilder;

// Must differ from every id the tables here store and from 0, which a vendor lookup writes on a
// miss.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// Digests sorted as the file stores them: memcmp order.
std::vector<DigestRow> sorted_digests(std::vector<DigestRow> rows) {
  // std::sort may reorder equal digests, so rows passed here need distinct ones; the test of equal
  // digests lists its rows already in order.
  std::sort(rows.begin(), rows.end(), [](const DigestRow& a, const DigestRow& b) {
    return std::memcmp(a.digest.data(), b.digest.data(), 16) < 0;
  });
  return rows;
}

struct AppidResult {
  int result;
  uint32_t app_id;
};

// On a miss app_id comes back as kUntouched, which shows that the call wrote nothing.
AppidResult appid(zurin_handle h, const Digest& d) {
  uint32_t id = kUntouched;
  const int r = zurin_get_appid(h, d.data(), &id);
  return {r, id};
}

TEST(GetAppid, FindsFirstMiddleAndLastAndMissesBetween) {
  // 0x80 sorts after 0x7F: bytes compare unsigned.
  const std::vector<DigestRow> rows = sorted_digests({{digest_of(0x10), 1},
                                                      {digest_of(0x20, 5), 2},
                                                      {digest_of(0x7F, 0xFF), 3},
                                                      {digest_of(0x80), 4},
                                                      {digest_of(0xF0, 1), 5}});
  // Guards the fixture itself: a signed compare would put 0x80 and 0xF0 first, leaving id 2 at
  // index 3.
  ASSERT_EQ(rows[3].id, 4u);
  LoadedDb db(SigFileBuilder().app_digests(rows));
  ASSERT_TRUE(db.ok());
  for (const DigestRow& row : rows) {
    const AppidResult got = appid(db.handle(), row.digest);
    EXPECT_EQ(got.result, RESULT_OK) << row.id;
    EXPECT_EQ(got.app_id, row.id);
  }
  // Misses below the first entry, between entries and past the last; some share their first byte
  // with a stored digest, so a match on that byte alone would show.
  for (const Digest& miss : {digest_of(0x00), digest_of(0x10, 1), digest_of(0x7F),
                             digest_of(0x80, 1), digest_of(0xFF, 0xFF)}) {
    const AppidResult got = appid(db.handle(), miss);
    EXPECT_EQ(got.result, RESULT_NOT_FOUND);
    EXPECT_EQ(got.app_id, kUntouched);
  }
}

TEST(GetAppid, FirstOfEqualDigestsAnswers) {
  const Digest twice = digest_of(0x40);
  // The run starts at index 1 in tables of 4 to 8 entries, so the middle of the table falls at
  // different places in it. A search that stopped at whichever equal entry it met first could
  // answer 11 or more.
  for (int copies = 2; copies <= 6; ++copies) {
    std::vector<DigestRow> rows = {{digest_of(0x10), 1}};
    for (int c = 0; c < copies; ++c) rows.push_back({twice, static_cast<uint32_t>(10 + c)});
    rows.push_back({digest_of(0x90), 2});
    LoadedDb db(SigFileBuilder().app_digests(rows));
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(appid(db.handle(), twice).app_id, 10u) << copies << " copies";
  }
}

TEST(GetAppid, LargeSortedTableFindsEveryEntry) {
  std::vector<DigestRow> rows;
  for (uint32_t n = 0; n < 1000; ++n) {
    // A bijection of n in the first four bytes keeps the digests distinct.
    const uint32_t x = n * 2654435761u;
    // The multiplier is odd, so no two n give the same x modulo 2^32; n = 1 gives 0x9E3779B1,
    // stored as 9E 37 79 B1. The low byte of n alone would repeat after 256 rows.
    Digest d = digest_of(static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(n));
    d[1] = static_cast<uint8_t>(x >> 16);
    d[2] = static_cast<uint8_t>(x >> 8);
    d[3] = static_cast<uint8_t>(x);
    rows.push_back({d, n + 1});
  }
  rows = sorted_digests(rows);
  LoadedDb db(SigFileBuilder().app_digests(rows));
  ASSERT_TRUE(db.ok());
  // Counted rather than expected row by row, so a broken search gives one failure instead of up to
  // a thousand.
  int failures = 0;
  for (const DigestRow& row : rows) {
    const AppidResult got = appid(db.handle(), row.digest);
    if (got.result != RESULT_OK || got.app_id != row.id) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

TEST(GetAppid, EmptyAndHostileTablesMissWithoutError) {
  {
    LoadedDb db{SigFileBuilder()};
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(appid(db.handle(), digest_of(0)).result, RESULT_NOT_FOUND);
  }
  {
    // Out of order: the search misses what lies off its path (0x90 and 0x10,
    // whose lower bound is the 0x90 entry), finds what lies on it, never more.
    LoadedDb db(SigFileBuilder().app_digests(
        {{digest_of(0x90), 1}, {digest_of(0x10), 2}, {digest_of(0x50), 3}}));
    ASSERT_TRUE(db.ok());
    // A halving search meets 0x10 in the middle first. For 0x50 it goes right and lands on the
    // entry; for 0x90 it also goes right, away from the match at index 0; for 0x10 it goes left
    // and ends on 0x90.
    const struct {
      uint8_t first;
      int result;
    } cases[] = {{0x10, RESULT_NOT_FOUND},
                 {0x50, RESULT_OK},
                 {0x90, RESULT_NOT_FOUND},
                 {0x00, RESULT_NOT_FOUND},
                 {0xFF, RESULT_NOT_FOUND}};
    for (const auto& c : cases) {
      const AppidResult got = appid(db.handle(), digest_of(c.first));
      EXPECT_EQ(got.result, c.result) << int{c.first};
      if (c.result == RESULT_OK) {
        EXPECT_EQ(got.app_id, 3u);
      }
    }
  }
  {
    // 47 bytes: two entries and 7 stray bytes that hold the searched digest's
    // start; the stray bytes are not an entry.
    test::Bytes payload =
        test::entries<sigdb::DigestEntry>({{digest_of(0x10), 1}, {digest_of(0x20), 2}});
    payload.insert(payload.end(), 7, 0x30);
    // Written as a raw record because the payload is not a whole number of entries: 47 / 20 gives
    // 2. Counting a third would reach 13 bytes past the payload.
    LoadedDb db(SigFileBuilder().record(15, payload));
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(appid(db.handle(), digest_of(0x20)).app_id, 2u);
    EXPECT_EQ(appid(db.handle(), digest_of(0x30, 0x30)).result, RESULT_NOT_FOUND);
  }
}

// The stored digests come from the reference MD5, while the lookups are given the plain subject,
// so a hit also needs the library's own hash to agree.
Digest md5_of(const std::string& s) { return test::reference_md5(s); }

TEST(TrustedSubject, MatchesExactBytesAndTheEarlierOfEqualDigests) {
  LoadedDb db(SigFileBuilder().trusted_subjects({{md5_of("Example Corp"), 11},
                                                 {md5_of(""), 12},
                                                 {md5_of("Twice"), 13},
                                                 {md5_of("Twice"), 14},
                                                 {md5_of("Zero"), 0}}));
  ASSERT_TRUE(db.ok());
  const struct {
    // A std::string, so that the case with a counted NUL keeps all 13 of its bytes and passes that
    // length on.
    std::string subject;
    int result;
    uint32_t vendor_id;
  } cases[] = {
      {"Example Corp", RESULT_OK, 11},
      {std::string("Example Corp\0", 13), RESULT_NOT_FOUND, 0},  // counted NUL
      {"example corp", RESULT_NOT_FOUND, 0},
      {"Example Cor", RESULT_NOT_FOUND, 0},
      {"", RESULT_OK, 12},
      {"Twice", RESULT_OK, 13},
      {"Zero", RESULT_OK, 0},  // told from a miss only by the result
  };
  for (const auto& c : cases) {
    const char* s = c.subject.data();  // never null, even when empty
    const auto length = static_cast<uint32_t>(c.subject.size());
    EXPECT_EQ(zurin_is_subject_trusted(db.handle(), s, length), c.result) << c.subject;
    // Reset for each case: the 0 expected on a miss must have been written by the call.
    uint32_t id = kUntouched;
    EXPECT_EQ(zurin_get_trusted_vendor_id(db.handle(), s, length, &id), c.result);
    EXPECT_EQ(id, c.vendor_id) << c.subject;
  }
  // A null subject of length 0 is the empty string for the yes/no lookup
  // only.
  EXPECT_EQ(zurin_is_subject_trusted(db.handle(), nullptr, 0), RESULT_OK);
  uint32_t id = kUntouched;
  EXPECT_EQ(zurin_get_trusted_vendor_id(db.handle(), nullptr, 0, &id), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(id, kUntouched);
}

TEST(TrustedSubject, EmptyTableFindsNothingAndClearsTheOutput) {
  // The file loads but has no trusted subjects, so the answer is a miss, not a refused argument.
  LoadedDb db(SigFileBuilder().app_digests({{digest_of(1), 1}}));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(zurin_is_subject_trusted(db.handle(), "", 0), RESULT_NOT_FOUND);
  uint32_t id = kUntouched;
  EXPECT_EQ(zurin_get_trusted_vendor_id(db.handle(), "a", 1, &id), RESULT_NOT_FOUND);
  EXPECT_EQ(id, 0u);
}

// Every refused combination: INVALID_ARGUMENT, nothing written.
TEST(DigestLookups, RefusedArgumentsWriteNothing) {
  const Digest d = digest_of(0x10);
  // Both lookups with an output share one variable, so the single check at the end covers them
  // both.
  auto check_all = [&](zurin_handle h) {
    uint32_t out = kUntouched;
    EXPECT_EQ(zurin_get_appid(h, d.data(), &out), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(zurin_is_subject_trusted(h, "a", 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(zurin_get_trusted_vendor_id(h, "a", 1, &out), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(out, kUntouched);
  };
  // No database loaded.
  check_all(nullptr);
  // Not null, yet not a handle that any load returned.
  int not_a_handle = 0;
  check_all(reinterpret_cast<zurin_handle>(&not_a_handle));

  LoadedDb db(SigFileBuilder().app_digests({{d, 1}}).trusted_subjects({{md5_of("a"), 2}}));
  ASSERT_TRUE(db.ok());
  // Again with a database loaded that holds both keys: a lookup that ignored the handle would now
  // succeed and overwrite the marker.
  check_all(nullptr);
  check_all(reinterpret_cast<zurin_handle>(&not_a_handle));

  const zurin_handle h = db.handle();
  uint32_t out = kUntouched;
  // Each call spoils one argument and keeps the rest valid, so the refusal can only come from that
  // one.
  EXPECT_EQ(zurin_get_appid(h, nullptr, &out), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_get_appid(h, d.data(), nullptr), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_is_subject_trusted(h, nullptr, 1), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_get_trusted_vendor_id(h, nullptr, 1, &out), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_get_trusted_vendor_id(h, "a", 1, nullptr), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(out, kUntouched);
}

}  // namespace
}  // namespace zurin::ident
