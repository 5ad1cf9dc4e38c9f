// Lifecycle under contention. Run clean under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::engine {
namespace {

constexpr int kThreads = 8;

std::string write_db(const test::TempDir& dir) {
  return dir.write("db.zrnl", test::SigFileBuilder()
                                  .categories({{1, "a"}, {2, "b"}, {3, "c"}})
                                  .version_rules({{.app_id = 5}})
                                  .build());
}

// Reads the tables the way queries do: handle rule first, then in place.
uint32_t read_tables(zurin_handle h) {
  const sigdb::EngineContext* c = handle_rule(h);
  if (c == nullptr) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < c->category_count; ++i) sum += c->categories[i].id;
  return sum + c->version_rules[0].app_id;
}

TEST(EngineThreads, InitShutdownAndQueriesWhileOneReferenceIsHeld) {
  test::TempDir dir;
  const std::string path = write_db(dir);
  zurin_handle anchor = nullptr;
  ASSERT_EQ(zurin_init(path.c_str(), &anchor), RESULT_OK);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        zurin_handle h = nullptr;
        // Odd threads pass a path that does not exist: a shared load never
        // opens it.
        const char* p = (t % 2) ? "/no/such/file" : path.c_str();
        if (zurin_init(p, &h) != RESULT_OK || h != anchor) ++failures;
        if (read_tables(h) != 11u) ++failures;
        if (zurin_shutdown(h) != RESULT_OK) ++failures;
        if (read_tables(anchor) != 11u) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(handle_rule(anchor), anchor);  // the count came back to 1
  EXPECT_EQ(zurin_shutdown(anchor), RESULT_OK);
  EXPECT_EQ(loaded_context(), nullptr);
}

TEST(EngineThreads, RacingFirstLoadsShareOneContext) {
  test::TempDir dir;
  const std::string path = write_db(dir);
  for (int round = 0; round < 20; ++round) {
    std::vector<zurin_handle> handles(kThreads, nullptr);
    std::vector<int> results(kThreads, -100);
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        sync.arrive_and_wait();
        results[t] = zurin_init(path.c_str(), &handles[t]);
        sync.arrive_and_wait();  // nobody releases while others still read
        if (read_tables(handles[t]) != 11u) results[t] = -99;
        sync.arrive_and_wait();
        zurin_shutdown(handles[t]);
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(results[t], RESULT_OK);
      EXPECT_EQ(handles[t], handles[0]);
    }
    EXPECT_EQ(loaded_context(), nullptr);
  }
}

TEST(EngineThreads, FailedLoadRacingAGoodOne) {
  // A failing load leaves nothing behind; whoever comes next loads the file.
  test::TempDir dir;
  const std::string good = write_db(dir);
  const std::string bad = dir.write("bad.zrnl", test::SigFileBuilder().damage_checksum().build());
  for (int round = 0; round < 20; ++round) {
    std::vector<zurin_handle> handles(kThreads, nullptr);
    std::vector<int> results(kThreads, -100);
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        sync.arrive_and_wait();
        results[t] = zurin_init((t % 2) ? bad.c_str() : good.c_str(), &handles[t]);
        sync.arrive_and_wait();
        if (results[t] == RESULT_OK) zurin_shutdown(handles[t]);
      });
    }
    for (auto& th : threads) th.join();
    int ok = 0;
    for (int t = 0; t < kThreads; ++t) {
      if (results[t] == RESULT_OK) {
        ++ok;
        EXPECT_EQ(handles[t], handles[0]);
      } else {
        EXPECT_EQ(results[t], RESULT_BAD_FORMAT);
        EXPECT_EQ(t % 2, 1);
      }
    }
    EXPECT_GE(ok, kThreads / 2);
    EXPECT_EQ(loaded_context(), nullptr);
  }
}

}  // namespace
}  // namespace zurin::engine
