// The walk of the group-membership record by zurin_get_groupid_bycatid.
// The loader keeps the record in a buffer of exactly its length, so under
// AddressSanitizer any read past its end fails the test.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"
#include "zurin.h"

namespace zurin::test {
namespace {

// A group table of `count` entries; only its count matters to the walk.
std::vector<produce::NamedRow> groups(uint32_t count) {
  std::vector<produce::NamedRow> rows;
  for (uint32_t i = 0; i < count; ++i) rows.push_back({100 + i, "group"});
  return rows;
}

// Raw words of a membership record, for entries that lie about their k.
Bytes words(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) put_u32(out, v);
  return out;
}

struct WalkCase {
  const char* what;
  uint32_t group_count;
  std::optional<Bytes> record;  // nullopt: no membership record at all
  uint32_t category;
  std::optional<uint32_t> expected;
};

std::vector<WalkCase> walk_cases() {
  const Bytes two_groups = group_entries({{5, {1, 2}}, {9, {3}}});
  return {
      {"category in the first entry", 2, two_groups, 2, 5},
      {"category in the second entry", 2, two_groups, 3, 9},
      {"category under two groups: the first in record order", 2,
       group_entries({{5, {8}}, {9, {8}}}), 8, 5},
      {"an entry with k = 0 is stepped over", 2, group_entries({{5, {}}, {9, {4}}}), 4, 9},
      {"group id not in the group table, delivered as stored", 1, group_entries({{777, {1}}}), 1,
       777},
      {"category in no entry", 2, two_groups, 4, std::nullopt},
      {"no groups: the record is not walked", 0, two_groups, 1, std::nullopt},
      {"no membership record", 3, std::nullopt, 1, std::nullopt},
      {"membership record of 0 bytes", 3, Bytes{}, 0, std::nullopt},
      {"walk takes no more entries than there are groups", 1, two_groups, 3, std::nullopt},
      {"four groups, two complete entries, category in neither", 4, two_groups, 6, std::nullopt},
      {"third entry's ids cut short", 4, concat({two_groups, words({11, 3, 6, 6})}), 6,
       std::nullopt},
      {"third entry's leading fields cut short", 4, concat({two_groups, words({11}), Bytes{0, 0}}),
       6, std::nullopt},
      {"complete entries before a cut one still answer", 4, concat({two_groups, words({11, 3, 6})}),
       3, 9},
      // 4k wraps to 4 in 32 bits: a walk that wrapped would compare the 7.
      {"k = 2^30 + 1 with one id present", 2, words({1, 0x40000001, 7, 9, 7}), 7, std::nullopt},
      // Nothing to match: an unbounded walk would read on past the record.
      {"k past the end, category absent", 2, words({1, 1000, 3, 4}), 9, std::nullopt},
      {"k = 2^32 - 1", 2, words({1, 0xFFFFFFFF, 7, 7}), 7, std::nullopt},
      // Wrapped to 0, the next "entry" would be group 5 listing 7.
      {"k = 2^30: 4k wraps to 0", 2, words({1, 0x40000000, 5, 1, 7}), 7, std::nullopt},
      {"group count far above the entries", 1000, group_entries({{5, {}}, {6, {}}}), 1,
       std::nullopt},
  };
}

TEST(GroupWalk, CasesOfTheMembershipRecord) {
  for (const WalkCase& c : walk_cases()) {
    SCOPED_TRACE(c.what);
    SigFileBuilder file;
    if (c.group_count > 0) file.groups(groups(c.group_count));
    if (c.record) file.record(12, *c.record);
    LoadedDb db(file);
    ASSERT_TRUE(db.ok());
    uint32_t group = 0xDEADBEEF;
    const int result = zurin_get_groupid_bycatid(db.handle(), c.category, &group);
    if (c.expected) {
      EXPECT_EQ(result, RESULT_OK);
      EXPECT_EQ(group, *c.expected);
    } else {
      EXPECT_EQ(result, RESULT_NOT_FOUND);
      EXPECT_EQ(group, 0xDEADBEEFu);
    }
  }
}

}  // namespace
}  // namespace zurin::test
