/*
 * Follows one reference-counted database through zurin_init and zurin_shutdown, and looks at the
 * engine behind them with loaded_context and handle_rule. The first successful init loads a file,
 * later ones add a reference to that load, and the shutdown that gives back the last reference
 * unloads it. This state belongs to the process, not to a test, so a test must pair each
 * successful init with a shutdown or the next one starts with a database already loaded. The
 * version test at the end uses no database.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "engine/engine_state.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::engine {
namespace {

using test::SigFileBuilder;

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = dir_.write("good.zrnl", SigFileBuilder().categories({{1, "first file"}}).build());
    other_ = dir_.write("other.zrnl", SigFileBuilder().categories({{2, "second file"}}).build());
    // The same builder with a damaged checksum: the file exists and can be read, so its load fails
    // on format and not on I/O.
    bad_ =
        dir_.write("bad.zrnl", SigFileBuilder().categories({{1, "x"}}).damage_checksum().build());
  }
  void TearDown() override {
    // Every test leaves the engine idle.
    EXPECT_EQ(loaded_context(), nullptr);
  }
  test::TempDir dir_;
  std::string good_, other_, bad_;
};

TEST_F(Lifecycle, InitLoadsAndShutdownReleases) {
  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(handle_rule(h), h);
  EXPECT_EQ(h->category_count, 1u);
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
  // The handle is stale from here on. Both calls must turn it down, which also shows that the
  // count cannot drop below zero.
  EXPECT_EQ(handle_rule(h), nullptr);
  EXPECT_EQ(zurin_shutdown(h), RESULT_INVALID_ARGUMENT);
}

TEST_F(Lifecycle, NullArgumentsAreRefusedAndChangeNothing) {
  // A marker value that is compared and not dereferenced. If it is still there afterwards, the
  // refused call did not write its output.
  zurin_handle h = reinterpret_cast<zurin_handle>(0x1);
  EXPECT_EQ(zurin_init(nullptr, &h), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_init(good_.c_str(), nullptr), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(h, reinterpret_cast<zurin_handle>(0x1));

  // A null path is refused even while a database is loaded, although a shared load has no use for
  // the path.
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  zurin_handle untouched = nullptr;
  EXPECT_EQ(zurin_init(nullptr, &untouched), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(untouched, nullptr);
  // The count is still 1: one shutdown unloads.
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
  EXPECT_EQ(handle_rule(h), nullptr);
}

TEST_F(Lifecycle, LaterInitsShareTheFirstLoadWhateverThePath) {
  zurin_handle first = nullptr, second = nullptr, third = nullptr;
  ASSERT_EQ(zurin_init(good_.c_str(), &first), RESULT_OK);
  ASSERT_EQ(zurin_init(other_.c_str(), &second), RESULT_OK);
  // This succeeds although nothing can be opened there, because a database is already loaded and
  // the call just takes a third reference.
  ASSERT_EQ(zurin_init("/no/such/file", &third), RESULT_OK);
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
  EXPECT_EQ(first->categories[0].id, 1u);  // still the first file's tables

  EXPECT_EQ(zurin_shutdown(first), RESULT_OK);
  EXPECT_EQ(zurin_shutdown(second), RESULT_OK);
  EXPECT_EQ(handle_rule(first), first);  // one reference left
  EXPECT_EQ(zurin_shutdown(third), RESULT_OK);
  EXPECT_EQ(handle_rule(first), nullptr);
  EXPECT_EQ(zurin_shutdown(first), RESULT_INVALID_ARGUMENT);
}

TEST_F(Lifecycle, ShutdownWithAnotherHandleChangesNothing) {
  zurin_handle h = nullptr;
  EXPECT_EQ(zurin_shutdown(nullptr), RESULT_INVALID_ARGUMENT);  // idle
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  // An object of the right type that the engine did not load. Having a non-null address is not
  // enough to be accepted as a handle.
  sigdb::LoadedDatabase not_loaded{};
  EXPECT_EQ(zurin_shutdown(nullptr), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_shutdown(&not_loaded), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(handle_rule(h), h);
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
}

TEST_F(Lifecycle, HandleRule) {
  sigdb::LoadedDatabase not_loaded{};
  EXPECT_EQ(handle_rule(nullptr), nullptr);
  EXPECT_EQ(handle_rule(&not_loaded), nullptr);
  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  EXPECT_EQ(handle_rule(h), h);
  EXPECT_EQ(handle_rule(nullptr), nullptr);
  EXPECT_EQ(handle_rule(&not_loaded), nullptr);
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
}

TEST_F(Lifecycle, FailedLoadLeavesNothingAndAGoodLoadFollows) {
  zurin_handle h = reinterpret_cast<zurin_handle>(0x1);
  EXPECT_EQ(zurin_init(bad_.c_str(), &h), RESULT_BAD_FORMAT);
  EXPECT_EQ(zurin_init("/no/such/file", &h), RESULT_IO_ERROR);
  EXPECT_EQ(h, reinterpret_cast<zurin_handle>(0x1));  // not written
  EXPECT_EQ(loaded_context(), nullptr);

  // Had a failed load above left a reference behind, the single shutdown would not unload and the
  // last check would find h still valid.
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);  // the count was 1
  EXPECT_EQ(handle_rule(h), nullptr);
}

TEST_F(Lifecycle, NoMemoryForTheContextOrATable) {
  zurin_handle h = nullptr;
  for (long allowed : {0L, 1L}) {  // the context itself, then its first table
    ::zurin::testing::fail_allocations_after(allowed);
    // The result is kept in a variable so that the injected failure is switched off again before
    // the assertions run.
    const int result = zurin_init(good_.c_str(), &h);
    ::zurin::testing::fail_allocations_after(-1);
    EXPECT_EQ(result, RESULT_NO_MEMORY) << allowed;
    EXPECT_EQ(loaded_context(), nullptr);
  }
}

TEST_F(Lifecycle, ReloadAfterTheLastShutdownReadsTheFileAgain) {
  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  ASSERT_EQ(zurin_shutdown(h), RESULT_OK);
  // The path stays the same while the content goes from one category to two, so a count of 2 can
  // come only from a fresh read.
  test::write_file(good_, SigFileBuilder().categories({{7, "a"}, {8, "b"}}).build());
  ASSERT_EQ(zurin_init(good_.c_str(), &h), RESULT_OK);
  EXPECT_EQ(h->category_count, 2u);
  ASSERT_EQ(zurin_shutdown(h), RESULT_OK);
}

// The header's macros come from the project version; the library must report
// the same numbers, whatever the release.
TEST(EngineVersion, IsTheHeadersAndNeedsNoDatabase) {
  uint32_t major = 99, minor = 99, patch = 99;
  EXPECT_EQ(zurin_get_engine_version(nullptr, nullptr, nullptr), RESULT_OK);
  // Each output pointer may be null on its own; the one that is given must still be written.
  EXPECT_EQ(zurin_get_engine_version(nullptr, nullptr, &patch), RESULT_OK);
  EXPECT_EQ(patch, uint32_t{ZURIN_VERSION_PATCH});
  EXPECT_EQ(zurin_get_engine_version(&major, &minor, &patch), RESULT_OK);
  EXPECT_EQ(major, uint32_t{ZURIN_VERSION_MAJOR});
  EXPECT_EQ(minor, uint32_t{ZURIN_VERSION_MINOR});
  EXPECT_EQ(patch, uint32_t{ZURIN_VERSION_PATCH});
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
            ZURIN_VERSION_STRING);
}

}  // namespace
}  // namespace zurin::engine
