// Lifecycle under contention. Run clean under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "support/thread_barrier.h"
#include "zurin.h"

namespace zurin::engine {
namespace {

constexpr int kThreads = 8;

std::string write_db(const test::TempDir& dir) {
  sigdb::VersionRule rule{};
  rule.app_id = 5;
  return dir.write("db.zrnl", test::SigFileBuilder()
                                  .categories({{1, "a"}, {2, "b"}, {3, "c"}})
                                  .version_rules({rule})
                                  .build());
}

// Reads the tables the way queries do: handle rule first, then in place.
uint32_t read_tables(zurin_handle h) {
  const sigdb::LoadedDatabase* c = handle_rule(h);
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

// kThreads threads call zurin_init at once, thread t with path_of(t); those
// that succeed read the tables, and only once all have read do they shut
// down, so no release overlaps a read.
struct Race {
  std::vector<int> results = std::vector<int>(kThreads, -100);
  std::vector<zurin_handle> handles = std::vector<zurin_handle>(kThreads, nullptr);
};

template <typename PathOf>
Race race_first_loads(PathOf path_of) {
  Race race;
  test::ThreadBarrier sync(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string path = path_of(t);
      sync.arrive_and_wait();
      race.results[t] = zurin_init(path.c_str(), &race.handles[t]);
      sync.arrive_and_wait();
      if (race.results[t] == RESULT_OK && read_tables(race.handles[t]) != 11u) {
        race.results[t] = -99;
      }
      sync.arrive_and_wait();
      if (race.handles[t] != nullptr) zurin_shutdown(race.handles[t]);
    });
  }
  for (auto& th : threads) th.join();
  return race;
}

TEST(EngineThreads, RacingFirstLoadsShareOneContext) {
  test::TempDir dir;
  const std::string path = write_db(dir);
  for (int round = 0; round < 20; ++round) {
    const Race race = race_first_loads([&](int) { return path; });
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(race.results[t], RESULT_OK);
      EXPECT_EQ(race.handles[t], race.handles[0]);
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
    const Race race = race_first_loads([&](int t) { return (t % 2) ? bad : good; });
    zurin_handle shared = nullptr;
    for (int t = 0; t < kThreads; ++t) {
      if (t % 2) {
        // Whether a bad path fails depends on whether a good load came first.
        EXPECT_TRUE(race.results[t] == RESULT_OK || race.results[t] == RESULT_BAD_FORMAT);
      } else {
        EXPECT_EQ(race.results[t], RESULT_OK);
      }
      if (race.results[t] == RESULT_OK) {
        if (shared == nullptr) shared = race.handles[t];
        EXPECT_EQ(race.handles[t], shared);
      }
    }
    EXPECT_EQ(loaded_context(), nullptr);
  }
}

}  // namespace
}  // namespace zurin::engine
