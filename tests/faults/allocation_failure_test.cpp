// Allocation failure at every allocation of the four calls that allocate.
// For every k from the first allocation until the call succeeds, the k-th
// allocation fails (alone, and together with every one after it). Each
// failure must return the call's failure code with nothing allocated (the
// sanitizer build checks for leaks), the engine lock free, no database
// published, and in a bulk run a signature file that is one whole version.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "engine/engine_state.h"
#include "ident/candidate_set.h"
#include "ident/versioninfo_fixture.h"
#include "support/temp_dir.h"
#include "update/patch_files.h"
#include "zurin.h"

#ifndef ZURIN_SAMPLE_DATABASE
#error "ZURIN_SAMPLE_DATABASE names the bundled sample database"
#endif

namespace zurin::test {
namespace {

constexpr long kGiveUp = 10000;  // a call that allocates more is a fault in itself

bool engine_lock_is_free() {
  // Tried from another thread: the lock is not recursive.
  return std::async(std::launch::async,
                    [] {
                      std::unique_lock lock(engine::engine_lock(), std::try_to_lock);
                      return lock.owns_lock();
                    })
      .get();
}

enum class Mode { kOnlyThatOne, kThatOneAndAllAfter };

// Runs `call` with the k-th allocation failing, for k = 0, 1, ... until it
// succeeds; `check` judges each failed attempt. Returns how many allocations
// the successful call made (the allocation sites reached).
long fail_each_allocation(Mode mode, const std::function<int()>& call, int failure_code,
                          const std::function<void()>& check) {
  for (long k = 0; k < kGiveUp; ++k) {
    if (mode == Mode::kOnlyThatOne) {
      zurin::testing::fail_one_allocation_after(k);
    } else {
      zurin::testing::fail_allocations_after(k);
    }
    const int result = call();
    zurin::testing::fail_allocations_after(-1);
    if (result == RESULT_OK) return k;
    EXPECT_EQ(result, failure_code) << "allocation " << k;
    EXPECT_TRUE(engine_lock_is_free()) << "allocation " << k;
    check();
    if (::testing::Test::HasFailure()) return k;
  }
  ADD_FAILURE() << "the call never succeeded";
  return kGiveUp;
}

const Mode kModes[] = {Mode::kOnlyThatOne, Mode::kThatOneAndAllAfter};

void report(const char* call, long allocations) {
  std::printf("allocation failure: %s reached %ld allocations\n", call, allocations);
}

TEST(AllocationFailure, Init) {
  for (Mode mode : kModes) {
    zurin_handle h = nullptr;
    const long reached = fail_each_allocation(
        mode, [&] { return zurin_init(ZURIN_SAMPLE_DATABASE, &h); }, RESULT_NO_MEMORY,
        [] { EXPECT_EQ(engine::loaded_context(), nullptr); });
    EXPECT_GT(reached, 5);  // the context and the sample's tables
    report("zurin_init", reached);
    EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
    EXPECT_EQ(engine::loaded_context(), nullptr);
  }
}

TEST(AllocationFailure, Identification) {
  // 300 candidates: the candidate set grows several times.
  using namespace ident::testing;
  std::vector<sigdb::VersionRule> rules;
  for (uint32_t i = 0; i < 300; ++i) rules.push_back(candidate(1000 + i));
  TempDir dir;
  const std::string path = dir.write("db.zrnl", version_tables().version_rules(rules).build());
  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(path.c_str(), &h), RESULT_OK);
  for (Mode mode : kModes) {
    const long reached = fail_each_allocation(
        mode,
        [&] {
          {
            // Every attempt starts from an empty set, so each one grows it.
            std::lock_guard lock(engine::engine_lock());
            ident::process_candidate_set().release_storage();
          }
          const Outcome got = identify(h, Call{});
          return got.result == RESULT_OK && got.app_id != 1299 ? -100 : got.result;
        },
        RESULT_NO_MEMORY, [] {});
    EXPECT_GE(reached, 3);
    report("zurin_get_appid_from_versioninfo", reached);
  }
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
}

class PatchAllocationFailure : public ::testing::Test {
 protected:
  const Bytes a_ = signature_file(kVersionA);
  const Bytes b_ = signature_file(kVersionB);
  const Bytes c_ = signature_file(kVersionC);
  TempDir dir_;
  const std::string sig_ = dir_.write("sig.zrnl", a_);
  const std::string ab_ = dir_.write("ab", delta_between(a_, b_).build());
  const std::string bc_ = dir_.write("bc", delta_between(b_, c_).build());
  const std::string out_ = dir_.file("out.zrnl");
};

TEST_F(PatchAllocationFailure, SinglePatch) {
  for (Mode mode : kModes) {
    // An input that cannot be read into memory is an I/O error, the
    // reconstruction's buffers are format errors: two codes, by position.
    long k = 0;
    for (; k < kGiveUp; ++k) {
      if (mode == Mode::kOnlyThatOne) {
        zurin::testing::fail_one_allocation_after(k);
      } else {
        zurin::testing::fail_allocations_after(k);
      }
      const int result = zurin_sig_patch(sig_.c_str(), ab_.c_str(), out_.c_str());
      zurin::testing::fail_allocations_after(-1);
      if (result == RESULT_OK) break;
      EXPECT_EQ(result, k < 2 ? RESULT_IO_ERROR : RESULT_BAD_FORMAT) << k;
      EXPECT_EQ(read_file(sig_), a_);
    }
    EXPECT_EQ(k, 4);  // the two inputs, the decompression buffer, the result
    EXPECT_EQ(read_file(out_), b_);
    report("zurin_sig_patch", k);
  }
}

TEST_F(PatchAllocationFailure, BulkKeepsOneWholeVersion) {
  const std::string list = std::string("ab") + '\0' + "bc" + '\0';
  for (Mode mode : kModes) {
    const long reached = fail_each_allocation(
        mode,
        [&] {
          write_file(sig_, a_);
          return zurin_sig_patch_bulk(sig_.c_str(), dir_.path().string().c_str(), list.c_str());
        },
        RESULT_PATCH_FAILED,
        [&] {
          const Bytes now = read_file(sig_);
          EXPECT_TRUE(now == a_ || now == b_);
        });
    EXPECT_EQ(reached, 8);  // four for each step
    EXPECT_EQ(read_file(sig_), c_);
    report("zurin_sig_patch_bulk", reached);
  }
}

}  // namespace
}  // namespace zurin::test
