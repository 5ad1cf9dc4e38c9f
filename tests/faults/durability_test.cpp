// What a bulk run asks of the disk, in order. A replaced signature file
// survives a power cut only if the temporary file's data reached the disk
// before the rename made it the signature file, and the rename itself only
// once the directory that holds the signature file has been synced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "support/temp_dir.h"
#include "syscall_shim.h"
#include "update/patch_files.h"
#include "zurin.h"

namespace zurin::test {
namespace {

std::string canonical(const std::string& path) {
  return std::filesystem::weakly_canonical(path).string();
}

// A compact transcript: "sync <path> <size>", "rename <from> <to>".
std::vector<std::string> transcript(const std::vector<shim::Event>& events) {
  std::vector<std::string> lines;
  for (const shim::Event& e : events) {
    if (e.kind == shim::Event::kSync) {
      lines.push_back("sync " + e.path + " " + std::to_string(e.size));
    } else {
      lines.push_back("rename " + canonical(e.path) + " " + canonical(e.to));
    }
  }
  return lines;
}

class Durability : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(sig_, a_);
    deltas_.write("ab", delta_between(a_, b_).build());
    deltas_.write("bc", delta_between(b_, c_).build());
  }
  void TearDown() override { shim::reset(); }

  const Bytes a_ = signature_file(kVersionA);
  const Bytes b_ = signature_file(kVersionB);
  const Bytes c_ = signature_file(kVersionC);
  TempDir sig_dir_;
  TempDir deltas_;
  const std::string sig_ = sig_dir_.file("sig.zrnl");
  const std::string temporary_ = canonical(deltas_.file("_delta_tmp"));
};

// Each step: the temporary file synced whole, then renamed onto the signature
// file, then the signature file's directory synced. A step that skips the
// file sync, renames first, or skips the directory sync breaks the transcript.
TEST_F(Durability, EachStepSyncsTheFileThenRenamesThenSyncsTheDirectory) {
  shim::start_recording();
  const std::string list = std::string("ab") + '\0' + "bc" + '\0';
  ASSERT_EQ(zurin_sig_patch_bulk(sig_.c_str(), deltas_.path().c_str(), list.c_str()), RESULT_OK);
  const std::string sig = canonical(sig_);
  const std::string dir = canonical(sig_dir_.path().string());
  std::vector<std::string> got = transcript(shim::recorded());
  // A directory's size means nothing; its syncs are compared by path.
  for (std::string& line : got) {
    if (line.rfind("sync " + dir + " ", 0) == 0) line = "sync " + dir;
  }
  const std::vector<std::string> want = {
      "sync " + temporary_ + " " + std::to_string(b_.size()),
      "rename " + temporary_ + " " + sig,
      "sync " + dir,
      "sync " + temporary_ + " " + std::to_string(c_.size()),
      "rename " + temporary_ + " " + sig,
      "sync " + dir,
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(read_file(sig_), c_);
}

// The directory sync comes after the step's own allocations and needs none
// of its own: with every later allocation failing, it still happens.
TEST_F(Durability, DirectorySyncNeedsNoMemory) {
  constexpr long kAllocationsOfOneStep = 4;  // two inputs, two reconstruction buffers
  shim::start_recording();
  const std::string list = std::string("ab") + '\0';
  zurin::testing::fail_allocations_after(kAllocationsOfOneStep);
  const int result = zurin_sig_patch_bulk(sig_.c_str(), deltas_.path().c_str(), list.c_str());
  zurin::testing::fail_allocations_after(-1);
  ASSERT_EQ(result, RESULT_OK);
  const std::vector<shim::Event> events = shim::recorded();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, shim::Event::kSync);
  EXPECT_EQ(events.back().path, canonical(sig_dir_.path().string()));
}

// A failed step replaces nothing and so has nothing to make durable.
TEST_F(Durability, FailedStepRenamesNothing) {
  shim::start_recording();
  const std::string list = std::string("bc") + '\0';
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(zurin_sig_patch_bulk(sig_.c_str(), deltas_.path().c_str(), list.c_str()),
            RESULT_PATCH_FAILED);
  ::testing::internal::GetCapturedStdout();
  for (const std::string& line : transcript(shim::recorded())) {
    EXPECT_EQ(line.rfind("rename", 0), std::string::npos) << line;
  }
  EXPECT_EQ(read_file(sig_), a_);
}

}  // namespace
}  // namespace zurin::test
