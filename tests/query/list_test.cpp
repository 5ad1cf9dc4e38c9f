// The size-in/size-out protocol of the five list copies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"
#include "zurin.h"

namespace zurin::test {
namespace {

using ListFn = int (*)(zurin_handle, void*, uint32_t*);

constexpr uint8_t kUntouched = 0x5A;

// One list: its export, how to give the file its table, and the table's
// stored bytes for the fixture below.
struct List {
  const char* name;
  ListFn fn;
  uint16_t record_type;
  bool trusted;  // the null-destination rule of the trusted-vendor list
};

const List kLists[] = {
    {"categories", zurin_get_cat_list, 10, false},
    {"groups", zurin_get_group_list, 11, false},
    {"vendors", zurin_get_vendor_list, 13, false},
    {"apps", zurin_get_app_list, 14, false},
    {"trusted vendors", zurin_get_trusted_vendor_list, 16, true},
};

// Three named entries, or two applications, as stored; names carry bytes
// after their terminator, which a list copy hands out as they are.
Bytes table_payload(const List& list) {
  if (list.record_type == 14) {
    return entries<sigdb::AppEntry>(
        {{7, "Editor", 0x11, 0x22}, {8, std::string(127, 'a'), 0xFFFFFFFF, 0}});
  }
  Bytes payload = entries<sigdb::NamedEntry>({{1, "One"}, {2, std::string(63, 'b')}});
  Bytes third = entry<sigdb::NamedEntry>({3, "x"});
  third[4 + 10] = 'Q';  // after the terminator
  append(payload, third);
  return payload;
}

uint32_t needed_size(const List& list) { return list.record_type == 14 ? 280u : 204u; }

TEST(ListCopy, NeededSizesAndTheTooSmallPath) {
  for (const List& list : kLists) {
    SCOPED_TRACE(list.name);
    const Bytes payload = table_payload(list);
    const uint32_t needed = needed_size(list);
    ASSERT_EQ(payload.size(), needed);
    LoadedDb db(SigFileBuilder().record(list.record_type, payload));
    ASSERT_TRUE(db.ok());

    // Sizing call: size 0, null destination.
    uint32_t size = 0;
    EXPECT_EQ(list.fn(db.handle(), nullptr, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, needed);

    // One byte short: nothing copied, the needed size written back.
    Bytes dest(1000, kUntouched);
    size = needed - 1;
    EXPECT_EQ(list.fn(db.handle(), dest.data(), &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(dest, Bytes(1000, kUntouched));

    // A null destination with room claimed is still too small.
    size = 1000;
    EXPECT_EQ(list.fn(db.handle(), nullptr, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, needed);

    // Exact and generous capacities: the table as stored, the size value as
    // the caller set it, nothing past the needed bytes touched.
    for (uint32_t capacity : {needed, 1000u}) {
      SCOPED_TRACE(capacity);
      std::fill(dest.begin(), dest.end(), kUntouched);
      size = capacity;
      EXPECT_EQ(list.fn(db.handle(), dest.data(), &size), RESULT_OK);
      EXPECT_EQ(size, capacity);
      EXPECT_EQ(std::memcmp(dest.data(), payload.data(), needed), 0);
      EXPECT_EQ(Bytes(dest.begin() + needed, dest.end()), Bytes(1000 - needed, kUntouched));
    }
  }
}

TEST(ListCopy, CopiedBytesReadAsThePublicEntryTypes) {
  LoadedDb db(SigFileBuilder()
                  .categories({{4, "Tools"}, {9, "Games"}})
                  .apps({{7, "Editor", 3, 0xABCD0001}}));
  ASSERT_TRUE(db.ok());
  zurin_named_entry cats[2];
  uint32_t size = sizeof cats;
  ASSERT_EQ(zurin_get_cat_list(db.handle(), cats, &size), RESULT_OK);
  EXPECT_EQ(cats[1].id, 9u);
  EXPECT_STREQ(cats[1].name, "Games");

  zurin_app_entry app;
  size = sizeof app;
  ASSERT_EQ(zurin_get_app_list(db.handle(), &app, &size), RESULT_OK);
  EXPECT_EQ(app.id, 7u);
  EXPECT_STREQ(app.name, "Editor");
  EXPECT_EQ(app.attribute1, 3u);
  EXPECT_EQ(app.attribute2, 0xABCD0001u);
}

// An empty table: the four catalogue lists accept a null destination, the
// trusted-vendor list never does and writes the size value without reading
// it. A record shorter than one entry is empty too.
TEST(ListCopy, EmptyTables) {
  struct Case {
    const char* what;
    bool record_present;  // a 30-byte record: present, but no whole entry
    bool null_dest;
    uint32_t size_in;
  };
  const Case cases[] = {
      {"absent, sizing call", false, true, 0},
      {"absent, null destination with a size", false, true, 77},
      {"absent, with a destination", false, false, 0},
      {"short record, sizing call", true, true, 0},
      {"short record, with a destination", true, false, 5},
  };
  for (const List& list : kLists) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(list.name) + ": " + c.what);
      SigFileBuilder file;
      if (c.record_present) file.record(list.record_type, Bytes(30, 'z'));
      LoadedDb db(file);
      ASSERT_TRUE(db.ok());
      uint8_t dest[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
      uint32_t size = c.size_in;
      const int result = list.fn(db.handle(), c.null_dest ? nullptr : dest, &size);
      if (list.trusted && c.null_dest) {
        EXPECT_EQ(result, RESULT_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, 0u);
      } else {
        EXPECT_EQ(result, RESULT_OK);
        EXPECT_EQ(size, c.size_in);
      }
      for (uint8_t b : dest) EXPECT_EQ(b, kUntouched);
    }
  }
}

TEST(ListCopy, NullSizePointerIsRefused) {
  LoadedDb db(SigFileBuilder().categories({{1, "a"}}));
  ASSERT_TRUE(db.ok());
  uint8_t dest[300];
  std::memset(dest, kUntouched, sizeof dest);
  for (const List& list : kLists) {
    SCOPED_TRACE(list.name);
    EXPECT_EQ(list.fn(db.handle(), dest, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(list.fn(db.handle(), nullptr, nullptr), RESULT_INVALID_ARGUMENT);
  }
  for (uint8_t b : dest) EXPECT_EQ(b, kUntouched);
}

}  // namespace
}  // namespace zurin::test
