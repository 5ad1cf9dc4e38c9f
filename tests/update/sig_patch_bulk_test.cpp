#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "patch_files.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {
namespace {

const char kMessage[] = "patch version not match the base version\n";

// A list of names as the bulk form takes it: each NUL-terminated, closed by
// an empty name.
std::string names(std::initializer_list<std::string> list) {
  std::string out;
  for (const std::string& n : list) out += n + '\0';
  return out;  // c_str() adds the closing empty name
}

class SigPatchBulk : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(sig_, a_);
    dir_.write("ab", delta_between(a_, b_).build());
    dir_.write("bc", delta_between(b_, c_).build());
  }

  int bulk(const std::string& list) { return bulk_in(delta_dir_, list); }
  int bulk_in(const std::string& dir, const std::string& list) {
    return zurin_sig_patch_bulk(sig_.c_str(), dir.c_str(), list.c_str());
  }

  const Bytes a_ = signature_file(kVersionA);
  const Bytes b_ = signature_file(kVersionB);
  const Bytes c_ = signature_file(kVersionC);
  TempDir sig_dir_;
  TempDir dir_;
  const std::string sig_ = sig_dir_.file("sig.zrnl");
  const std::string delta_dir_ = dir_.path().string();
  const std::string temporary_ = dir_.file("_delta_tmp");
};

TEST_F(SigPatchBulk, ChainAppliesInOrder) {
  EXPECT_EQ(bulk(names({"ab", "bc"})), RESULT_OK);
  EXPECT_EQ(read_file(sig_), c_);
  EXPECT_FALSE(file_exists(temporary_));

  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(sig_.c_str(), &h), RESULT_OK);
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
}

TEST_F(SigPatchBulk, ChainOutOfOrderStopsAtTheFirstName) {
  ::testing::internal::CaptureStdout();
  const int code = bulk(names({"bc", "ab"}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kMessage);
  EXPECT_EQ(code, RESULT_PATCH_FAILED);
  EXPECT_EQ(read_file(sig_), a_);
  EXPECT_EQ(read_file(temporary_), Bytes{});
}

TEST_F(SigPatchBulk, FailingMiddleDeltaKeepsTheFirstResultAndStops) {
  // Were "bc" looked at after the failure, it would turn B into C.
  dir_.write("broken", delta_between(b_, c_).flip_stream_byte(12).build());
  EXPECT_EQ(bulk(names({"ab", "broken", "bc"})), RESULT_PATCH_FAILED);
  EXPECT_EQ(read_file(sig_), b_);
  EXPECT_EQ(read_file(temporary_), Bytes{});
}

TEST_F(SigPatchBulk, EveryFailureOfAStepIsPatchFailed) {
  // A missing delta (an I/O error of the step) and a step whose output is
  // its own input (invalid argument) fold into PATCH_FAILED like format
  // errors.
  EXPECT_EQ(bulk(names({"missing"})), RESULT_PATCH_FAILED);
  EXPECT_EQ(bulk(names({"_delta_tmp"})), RESULT_PATCH_FAILED);
  EXPECT_EQ(read_file(sig_), a_);
}

TEST_F(SigPatchBulk, EmptyListTouchesNoFile) {
  std::filesystem::remove(sig_);
  EXPECT_EQ(zurin_sig_patch_bulk(sig_.c_str(), delta_dir_.c_str(), ""), RESULT_OK);
  EXPECT_FALSE(file_exists(sig_));
  EXPECT_FALSE(file_exists(temporary_));
}

TEST_F(SigPatchBulk, NullArguments) {
  const std::string list = names({"ab"});
  EXPECT_EQ(zurin_sig_patch_bulk(nullptr, delta_dir_.c_str(), list.c_str()),
            RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_sig_patch_bulk(sig_.c_str(), nullptr, list.c_str()), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_sig_patch_bulk(sig_.c_str(), delta_dir_.c_str(), nullptr),
            RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(read_file(sig_), a_);
}

TEST_F(SigPatchBulk, DirectoryEndingInASeparatorGivesADoubledOne) {
  const std::string with_slash =
      delta_dir_ + static_cast<char>(std::filesystem::path::preferred_separator);
  const std::string list = names({"ab"});
  EXPECT_EQ(zurin_sig_patch_bulk(sig_.c_str(), with_slash.c_str(), list.c_str()), RESULT_OK);
  EXPECT_EQ(read_file(sig_), b_);
  EXPECT_FALSE(file_exists(temporary_));
}

TEST_F(SigPatchBulk, PathsOfAtMost259CharactersAreComposed) {
  // delta_dir + '/' + name is exactly 259 characters: accepted; one more is
  // refused before any file is touched, even when it is not the first name.
  const std::size_t room = 259 - delta_dir_.size() - 1;
  ASSERT_LT(room, 255u) << "the scratch directory's path is too short for this test";
  const std::string longest(room, 'n');
  dir_.write(longest, delta_between(a_, b_).build());
  EXPECT_EQ(bulk(names({longest})), RESULT_OK);
  EXPECT_EQ(read_file(sig_), b_);

  write_file(sig_, a_);
  EXPECT_EQ(bulk(names({"ab", longest + "x"})), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(read_file(sig_), a_);
  EXPECT_FALSE(file_exists(temporary_));
}

TEST_F(SigPatchBulk, TemporaryPathTooLongIsRefusedButAnEmptyListIsNot) {
  // "/_delta_tmp" is 11 characters: a directory of 249 makes 260. An empty
  // list is done before any path is composed.
  const std::string dir(249, 'd');
  EXPECT_EQ(bulk_in(dir, names({"ab"})), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(bulk_in(dir, ""), RESULT_OK);
  EXPECT_EQ(bulk_in(std::string(4000, 'd'), ""), RESULT_OK);
  const std::string fits(248, 'd');
  EXPECT_EQ(bulk_in(fits, ""), RESULT_OK);
  EXPECT_EQ(read_file(sig_), a_);
}

// A result that would replace the signature file is checked first as the next
// step would check it; an empty or damaged one would lose the database.
TEST_F(SigPatchBulk, ResultThatIsNoValidSignatureFileIsNotInstalled) {
  Bytes bad_checksum = b_;
  bad_checksum[16] ^= 1;
  Bytes bad_magic = b_;
  bad_magic[3] = 'D';
  const struct {
    const char* name;
    Bytes result;
  } cases[] = {{"empty", {}},
               {"header alone", Bytes(b_.begin(), b_.begin() + 32)},
               {"bad checksum", bad_checksum},
               {"bad magic", bad_magic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("bad", delta_to_bytes(a_, c.result).build());
    EXPECT_EQ(bulk(names({"bad"})), RESULT_PATCH_FAILED);
    EXPECT_EQ(read_file(sig_), a_);
  }
}

#if !defined(_WIN32)
// A group of the caller's other than its own, which a caller who is not root
// may give a file too; 65534 for root; nothing when the caller has none.
std::optional<gid_t> second_group() {
  if (::geteuid() == 0) return 65534u;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<std::size_t>(i)] != ::getegid()) {
      return groups[static_cast<std::size_t>(i)];
    }
  }
  return std::nullopt;
}
#endif

// The replaced file keeps its owner and group too, as far as the caller may
// give them: both as root, the group when it is one of the caller's. A host
// program that owns its database keeps it.
TEST_F(SigPatchBulk, ReplacedFileKeepsOwnerGroupAndPermissionBits) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX owners and permission bits; on Windows the replaced file keeps its "
                  "security descriptor";
#else
  const bool root = ::geteuid() == 0;
  struct Case {
    unsigned mode;
    uid_t owner;
    gid_t group;
  };
  const uid_t me = ::geteuid();
  const gid_t my_group = ::getegid();
  std::vector<Case> cases = {Case{0640u, me, my_group}, Case{0444u, me, my_group},
                             Case{0600u, root ? 65534u : me, root ? 1u : my_group},
                             Case{0604u, root ? 2u : me, root ? 65534u : my_group}};
  // The group alone, which needs no root.
  if (const std::optional<gid_t> other = second_group()) cases.push_back({0640u, me, *other});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    write_file(sig_, a_);
    ASSERT_EQ(::chown(sig_.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(sig_.c_str(), c.mode), 0);
    EXPECT_EQ(bulk(names({"ab", "bc"})), RESULT_OK);
    EXPECT_EQ(read_file(sig_), c_);
    struct stat st {};
    ASSERT_EQ(::stat(sig_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    ASSERT_EQ(::chmod(sig_.c_str(), 0644), 0);
  }
#endif
}

TEST_F(SigPatchBulk, StaleTemporaryFileIsEmptiedAndUsed) {
  write_file(temporary_, Bytes(100000, 0xEE));
  EXPECT_EQ(bulk(names({"ab"})), RESULT_OK);
  EXPECT_EQ(read_file(sig_), b_);
}

// Someone who can write the delta directory plants something at the temporary
// path; the run writes through none of it.
TEST_F(SigPatchBulk, PlantedTemporaryPathIsNotWrittenThrough) {
#if defined(_WIN32)
  GTEST_SKIP() << "symbolic links, hard links and FIFOs as POSIX makes them; the Windows forms are "
                  "in tests/windows";
#else
  const std::string victim = sig_dir_.write("victim", from_string("precious"));
  const struct {
    const char* name;
    int (*plant)(const char* target, const char* at);
  } plants[] = {
      {"symbolic link", [](const char* t, const char* at) { return ::symlink(t, at); }},
      {"dangling symbolic link",
       [](const char*, const char* at) { return ::symlink("/nonexistent/zurin-victim", at); }},
      {"hard link", [](const char* t, const char* at) { return ::link(t, at); }},
      {"FIFO", [](const char*, const char* at) { return ::mkfifo(at, 0600); }},
  };
  for (const auto& p : plants) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.plant(victim.c_str(), temporary_.c_str()), 0);
    EXPECT_EQ(bulk(names({"ab"})), RESULT_PATCH_FAILED);
    EXPECT_EQ(read_file(victim), from_string("precious"));
    EXPECT_EQ(read_file(sig_), a_);
    EXPECT_FALSE(file_exists("/nonexistent/zurin-victim"));
    ASSERT_EQ(::unlink(temporary_.c_str()), 0);
  }
#endif
}

// The rename replaces what is at sig_path: a symbolic link there becomes a
// regular file holding the result, and the link's target is not changed.
TEST_F(SigPatchBulk, SignaturePathThatIsASymbolicLinkIsReplacedByTheResult) {
#if defined(_WIN32)
  GTEST_SKIP() << "symbolic links, hard links and FIFOs as POSIX makes them; the Windows forms are "
                  "in tests/windows";
#else
  const std::string target = sig_;
  const std::string link = sig_dir_.file("current.zrnl");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string list = names({"ab"});
  EXPECT_EQ(zurin_sig_patch_bulk(link.c_str(), delta_dir_.c_str(), list.c_str()), RESULT_OK);
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(link), b_);
  EXPECT_EQ(read_file(target), a_);
#endif
}

TEST_F(SigPatchBulk, SignatureFileLinkedAsTheTemporaryIsNotEmptied) {
#if defined(_WIN32)
  GTEST_SKIP() << "symbolic links, hard links and FIFOs as POSIX makes them; the Windows forms are "
                  "in tests/windows";
#else
  ASSERT_EQ(::link(sig_.c_str(), temporary_.c_str()), 0);
  EXPECT_EQ(bulk(names({"ab"})), RESULT_PATCH_FAILED);
  EXPECT_EQ(read_file(sig_), a_);
#endif
}

TEST_F(SigPatchBulk, FailedRenameLeavesTheSignatureFileAsItWas) {
#if defined(_WIN32)
  GTEST_SKIP() << "a second file system at /dev/shm";
#else
  // A delta directory on another file system than the signature file: the
  // rename fails, and the one-step replacement has removed nothing.
  const std::string shm = "/dev/shm";
  struct stat a, b;
  if (::stat(shm.c_str(), &a) != 0 || ::stat(sig_dir_.path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev || ::access(shm.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no second file system to rename across";
  }
  std::string pattern = shm + "/zurin-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string far_dir = pattern;
  write_file(far_dir + "/ab", delta_between(a_, b_).build());
  EXPECT_EQ(zurin_sig_patch_bulk(sig_.c_str(), far_dir.c_str(), names({"ab"}).c_str()),
            RESULT_IO_ERROR);
  EXPECT_EQ(read_file(sig_), a_);
  EXPECT_EQ(read_file(far_dir + "/_delta_tmp"), b_);
  std::filesystem::remove_all(far_dir);
#endif
}

TEST_F(SigPatchBulk, SignatureFileExistsAtEveryMoment) {
  // Ten deltas back and forth; a watcher looks for the file throughout.
  dir_.write("ba", delta_between(b_, a_).build());
  std::string list;
  for (int i = 0; i < 10; ++i) list += names({"ab", "ba"});
  std::atomic<bool> done{false};
  std::atomic<long> looks{0}, missing{0};
  std::thread watcher([&] {
    while (!done.load()) {
      if (::access(sig_.c_str(), F_OK) != 0) ++missing;
      ++looks;
    }
  });
  const int code = bulk(list);
  done = true;
  watcher.join();
  EXPECT_EQ(code, RESULT_OK);
  EXPECT_EQ(read_file(sig_), a_);
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(missing.load(), 0);
}

}  // namespace
}  // namespace zurin::test
