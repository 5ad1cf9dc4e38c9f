// Every handle-taking query of the catalogue: the handle rule, which refuses
// a handle that is not the loaded database before any other check and writes
// nothing, and lock-free use from several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"
#include "zurin.h"

namespace zurin::test {
namespace {

constexpr uint8_t kUntouched = 0x5A;

// All outputs one call might write, prefilled so that a write shows.
struct Outputs {
  uint8_t buffer[512];
  uint32_t a, b;
  Outputs() : a(0xDEADBEEF), b(0xDEADBEEF) { std::memset(buffer, kUntouched, sizeof buffer); }
  bool untouched(uint32_t b_expected = 0xDEADBEEF) const {
    for (uint8_t byte : buffer) {
      if (byte != kUntouched) return false;
    }
    return a == 0xDEADBEEF && b == b_expected;
  }
};

struct Query {
  const char* name;
  std::function<int(zurin_handle, Outputs&)> call;
};

// Each call asks for something the loaded file holds, with room enough, so
// only the handle can make it fail. `b` is the list size value.
const Query kQueries[] = {
    {"cat_list", [](zurin_handle h, Outputs& o) { return zurin_get_cat_list(h, o.buffer, &o.b); }},
    {"group_list",
     [](zurin_handle h, Outputs& o) { return zurin_get_group_list(h, o.buffer, &o.b); }},
    {"vendor_list",
     [](zurin_handle h, Outputs& o) { return zurin_get_vendor_list(h, o.buffer, &o.b); }},
    {"app_list", [](zurin_handle h, Outputs& o) { return zurin_get_app_list(h, o.buffer, &o.b); }},
    {"trusted_vendor_list",
     [](zurin_handle h, Outputs& o) { return zurin_get_trusted_vendor_list(h, o.buffer, &o.b); }},
    {"catname",
     [](zurin_handle h, Outputs& o) {
       return zurin_get_catname_byid(h, 1, reinterpret_cast<char*>(o.buffer));
     }},
    {"groupname",
     [](zurin_handle h, Outputs& o) {
       return zurin_get_groupname_byid(h, 1, reinterpret_cast<char*>(o.buffer));
     }},
    {"vendorname",
     [](zurin_handle h, Outputs& o) {
       return zurin_get_vendorname_byid(h, 1, reinterpret_cast<char*>(o.buffer));
     }},
    {"appinfo",
     [](zurin_handle h, Outputs& o) {
       return zurin_get_appinfo_byid(h, 1, reinterpret_cast<char*>(o.buffer), &o.a, &o.b);
     }},
    {"groupid", [](zurin_handle h, Outputs& o) { return zurin_get_groupid_bycatid(h, 1, &o.a); }},
    {"trusted_vendor_version",
     [](zurin_handle h, Outputs& o) { return zurin_get_trusted_vendor_version(h, &o.a, &o.b); }},
};

SigFileBuilder full_file() {
  return std::move(SigFileBuilder()
                       .categories({{1, "c"}})
                       .groups({{1, "g"}})
                       .vendors({{1, "v"}})
                       .apps({{1, "a", 2, 3}})
                       .trusted_vendors({{1, "t"}})
                       .group_membership({{1, {1}}})
                       .trusted_vendor_version(0x00010002));
}

TEST(HandleRule, QueriesSucceedWithTheLoadedHandle) {
  LoadedDb db(full_file());
  ASSERT_TRUE(db.ok());
  for (const Query& q : kQueries) {
    Outputs o;
    o.b = sizeof o.buffer;
    EXPECT_EQ(q.call(db.handle(), o), RESULT_OK) << q.name;
  }
}

TEST(HandleRule, WrongHandleIsRefusedAndNothingWritten) {
  const Bytes file = full_file().build();
  uint8_t not_a_database[64] = {};
  const zurin_handle foreign = reinterpret_cast<zurin_handle>(not_a_database);

  auto expect_refused = [](zurin_handle h, const char* when) {
    for (const Query& q : kQueries) {
      SCOPED_TRACE(std::string(q.name) + ", " + when);
      Outputs o;
      o.b = sizeof o.buffer;
      EXPECT_EQ(q.call(h, o), RESULT_INVALID_ARGUMENT);
      EXPECT_TRUE(o.untouched(sizeof o.buffer));
    }
  };
  expect_refused(nullptr, "nothing loaded, null handle");
  expect_refused(foreign, "nothing loaded");
  zurin_handle stale = nullptr;
  {
    LoadedDb db(file);
    ASSERT_TRUE(db.ok());
    stale = db.handle();
    expect_refused(nullptr, "loaded, null handle");
    expect_refused(foreign, "loaded, another handle");
  }
  expect_refused(stale, "after the last shutdown");
}

// Queries share nothing but the read-only tables; under ThreadSanitizer this
// shows that none of them writes shared state.
TEST(AllQueries, RunInParallelWithoutTheLock) {
  LoadedDb db(full_file());
  ASSERT_TRUE(db.ok());
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (const Query& q : kQueries) {
          Outputs o;
          o.b = sizeof o.buffer;
          if (q.call(db.handle(), o) != RESULT_OK) ++failures[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace zurin::test
