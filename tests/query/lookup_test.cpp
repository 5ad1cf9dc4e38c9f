// Names and application information by id: the bounded copy, first match,
// and the refusals that come before any table is looked at.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"
#include "zurin.h"

namespace zurin::test {
namespace {

using NameFn = int (*)(zurin_handle, uint32_t, char*);

// Differs from NUL and from the characters stored below, so an untouched byte can be told from
// copied text and from zero padding.
constexpr char kUntouched = 'U';

// Lets one test body run over three exports: record_type picks the record the file gets and fn
// reads it back. TablesAreNotMixedUp also expects name as the stored text, so a renamed row needs
// the same change there.
struct NameLookup {
  const char* name;
  NameFn fn;
  uint16_t record_type;
};

const NameLookup kNameLookups[] = {
    {"category", zurin_get_catname_byid, 10},
    {"group", zurin_get_groupname_byid, 11},
    {"vendor", zurin_get_vendorname_byid, 13},
};

std::string nuls(std::size_t n) { return std::string(n, '\0'); }

// A stored entry of id 42 and the 64 bytes a caller then holds in a buffer
// prefilled with kUntouched: 63 of the name field written as strncpy writes
// them, the 64th kept.
struct NameCase {
  const char* what;
  Bytes entry;
  std::string expected;
};

Bytes entry_of(std::string text) { return entry<sigdb::NamedEntry>({42, std::move(text)}); }

std::vector<NameCase> name_cases() {
  Bytes after_nul = entry_of("ab");
  // The terminator of ab is at index 2, so the x at index 5 lies behind it. A plain copy of 63
  // bytes would carry it along, where the expected text has a NUL.
  after_nul[offsetof(sigdb::NamedEntry, name) + 5] = 'x';  // after the terminator: not copied
  // Each expected string comes to 64 bytes: 5 + 58 + 1 for Games, 62 + 1 + 1 for the longest name
  // that still gets a terminator. Names of 63 or 64 characters fill the copy, 63 + 1, and leave
  // the caller's buffer without a NUL.
  return {
      {"five characters", entry_of("Games"), "Games" + nuls(58) + kUntouched},
      {"empty", entry_of(""), nuls(63) + kUntouched},
      {"62 characters", entry_of(std::string(62, 'c')), std::string(62, 'c') + '\0' + kUntouched},
      {"63 characters, unterminated", entry_of(std::string(63, 'd')),
       std::string(63, 'd') + kUntouched},
      {"field without any NUL", entry_of(std::string(64, 'n')), std::string(63, 'n') + kUntouched},
      {"bytes after the terminator", after_nul, "ab" + nuls(61) + kUntouched},
  };
}

TEST(NameLookup, BoundedCopyWritesExactly63Bytes) {
  for (const NameLookup& lookup : kNameLookups) {
    for (const NameCase& c : name_cases()) {
      SCOPED_TRACE(std::string(lookup.name) + ": " + c.what);
      LoadedDb db(SigFileBuilder().record(lookup.record_type, c.entry));
      ASSERT_TRUE(db.ok());
      std::string buffer(ZURIN_NAME_SIZE, kUntouched);
      ASSERT_EQ(lookup.fn(db.handle(), 42, buffer.data()), RESULT_OK);
      // Comparing as std::string covers the full buffer, NULs included. EXPECT_STREQ would stop at
      // the first NUL and miss the padding and the kept byte.
      EXPECT_EQ(buffer, c.expected);
    }
  }
}

TEST(NameLookup, FirstMatchMissAndEmptyTable) {
  for (const NameLookup& lookup : kNameLookups) {
    SCOPED_TRACE(lookup.name);
    const Bytes record =
        entries<sigdb::NamedEntry>({{3, "three"}, {7, "first seven"}, {7, "second seven"}});
    LoadedDb db(SigFileBuilder().record(lookup.record_type, record));
    ASSERT_TRUE(db.ok());
    char name[ZURIN_NAME_SIZE];
    ASSERT_EQ(lookup.fn(db.handle(), 7, name), RESULT_OK);
    EXPECT_STREQ(name, "first seven");

    std::string buffer(ZURIN_NAME_SIZE, kUntouched);
    EXPECT_EQ(lookup.fn(db.handle(), 8, buffer.data()), RESULT_NOT_FOUND);
    EXPECT_EQ(buffer, std::string(ZURIN_NAME_SIZE, kUntouched));
  }
  // The handle is live and the tables are empty, so the answer is NOT_FOUND, not the
  // INVALID_ARGUMENT a wrong handle gets.
  LoadedDb empty(SigFileBuilder{});
  ASSERT_TRUE(empty.ok());
  for (const NameLookup& lookup : kNameLookups) {
    std::string buffer(ZURIN_NAME_SIZE, kUntouched);
    EXPECT_EQ(lookup.fn(empty.handle(), 0, buffer.data()), RESULT_NOT_FOUND) << lookup.name;
    EXPECT_EQ(buffer, std::string(ZURIN_NAME_SIZE, kUntouched));
  }
}

// Id 1 exists in four tables under four texts, so a lookup in a neighbouring table would still
// succeed, and the text is what gives it away. The trusted vendor is such a neighbour, though no
// row of kNameLookups reads it.
TEST(NameLookup, TablesAreNotMixedUp) {
  LoadedDb db(SigFileBuilder()
                  .categories({{1, "category"}})
                  .groups({{1, "group"}})
                  .vendors({{1, "vendor"}})
                  .trusted_vendors({{1, "trusted"}}));
  ASSERT_TRUE(db.ok());
  for (const NameLookup& lookup : kNameLookups) {
    char name[ZURIN_NAME_SIZE];
    ASSERT_EQ(lookup.fn(db.handle(), 1, name), RESULT_OK);
    EXPECT_STREQ(name, lookup.name);
  }
}

TEST(AppInfo, NameAttributesAndBoundedCopy) {
  struct Case {
    std::string stored;
    std::string expected;  // 128 bytes of a buffer prefilled with kUntouched
  };
  // Here 127 bytes are written and the 128th is kept, as in 5 + 122 + 1. Stored texts of 127 and
  // 128 characters give the same result, since both fill the copy and leave no terminator.
  const Case cases[] = {
      {"Hello", "Hello" + nuls(122) + kUntouched},
      {std::string(126, 'h'), std::string(126, 'h') + '\0' + kUntouched},
      {std::string(127, 'h'), std::string(127, 'h') + kUntouched},
      {std::string(128, 'h'), std::string(127, 'h') + kUntouched},  // no NUL in the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.size());
    // Application 5 comes first with other values, so a lookup that ignored the id would show.
    // Both attributes of 9 have bits set above the low 16, which would expose a cut to 16 bits.
    LoadedDb db(SigFileBuilder().apps({{5, "other", 1, 1}, {9, c.stored, 0x0001000A, 0xFFFF0000}}));
    ASSERT_TRUE(db.ok());
    std::string buffer(ZURIN_APP_NAME_SIZE, kUntouched);
    uint32_t a1 = 0, a2 = 0;
    ASSERT_EQ(zurin_get_appinfo_byid(db.handle(), 9, buffer.data(), &a1, &a2), RESULT_OK);
    EXPECT_EQ(buffer, c.expected);
    EXPECT_EQ(a1, 0x0001000Au);
    EXPECT_EQ(a2, 0xFFFF0000u);
  }
}

TEST(AppInfo, FirstMatchAndMissWriteAccordingly) {
  LoadedDb db(SigFileBuilder().apps({{9, "first", 1, 2}, {9, "second", 3, 4}}));
  ASSERT_TRUE(db.ok());
  char name[ZURIN_APP_NAME_SIZE];
  uint32_t a1 = 0, a2 = 0;
  ASSERT_EQ(zurin_get_appinfo_byid(db.handle(), 9, name, &a1, &a2), RESULT_OK);
  EXPECT_STREQ(name, "first");
  EXPECT_EQ(a1, 1u);
  EXPECT_EQ(a2, 2u);

  std::string buffer(ZURIN_APP_NAME_SIZE, kUntouched);
  // The hit above left 1 and 2 here, so without fresh marks a miss that wrote those values again
  // would go unseen.
  a1 = a2 = 0xDEADBEEF;
  EXPECT_EQ(zurin_get_appinfo_byid(db.handle(), 10, buffer.data(), &a1, &a2), RESULT_NOT_FOUND);
  EXPECT_EQ(buffer, std::string(ZURIN_APP_NAME_SIZE, kUntouched));
  EXPECT_EQ(a1, 0xDEADBEEFu);
  EXPECT_EQ(a2, 0xDEADBEEFu);
}

// Null outputs are refused before the table is looked at: on an empty
// table they are INVALID_ARGUMENT, not NOT_FOUND, and with an id that exists
// nothing else is written.
TEST(Lookups, NullOutputsAreRefusedBeforeTheTable) {
  // The rounds catch different mistakes. On empty tables, searching first would answer NOT_FOUND;
  // with id 1 present, writing outputs one by one would change some before the null one was
  // noticed.
  for (bool populated : {false, true}) {
    SCOPED_TRACE(populated ? "id present" : "tables empty");
    SigFileBuilder file;
    if (populated) {
      file.categories({{1, "c"}}).groups({{1, "g"}}).vendors({{1, "v"}});
      file.apps({{1, "a", 5, 6}}).group_membership({{1, {1}}});
      file.trusted_vendor_version(0x00020003);
    }
    LoadedDb db(file);
    ASSERT_TRUE(db.ok());
    const zurin_handle h = db.handle();
    for (const NameLookup& lookup : kNameLookups) {
      EXPECT_EQ(lookup.fn(h, 1, nullptr), RESULT_INVALID_ARGUMENT) << lookup.name;
    }

    std::string name(ZURIN_APP_NAME_SIZE, kUntouched);
    uint32_t a1 = 0xDEADBEEF, a2 = 0xDEADBEEF;
    // Each call leaves out a different one of the three outputs, and the marks are checked once
    // after the last, so a write by an earlier call still shows.
    EXPECT_EQ(zurin_get_appinfo_byid(h, 1, nullptr, &a1, &a2), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(zurin_get_appinfo_byid(h, 1, name.data(), nullptr, &a2), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(zurin_get_appinfo_byid(h, 1, name.data(), &a1, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(name, std::string(ZURIN_APP_NAME_SIZE, kUntouched));
    EXPECT_EQ(a1, 0xDEADBEEFu);
    EXPECT_EQ(a2, 0xDEADBEEFu);

    EXPECT_EQ(zurin_get_groupid_bycatid(h, 1, nullptr), RESULT_INVALID_ARGUMENT);

    uint32_t major = 0xDEADBEEF, minor = 0xDEADBEEF;
    EXPECT_EQ(zurin_get_trusted_vendor_version(h, nullptr, &minor), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(zurin_get_trusted_vendor_version(h, &major, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(major, 0xDEADBEEFu);
    EXPECT_EQ(minor, 0xDEADBEEFu);
  }
}

}  // namespace
}  // namespace zurin::test
