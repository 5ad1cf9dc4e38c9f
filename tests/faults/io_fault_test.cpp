// Reads that come in pieces or fail, files that change under the library, and
// a full device. Each gives its result code, and no signature file is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "syscall_shim.h"
#include "update/patch_files.h"
#include "zurin.h"

namespace zurin::test {
namespace {

std::string list_of(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* n : names) out += std::string(n) + '\0';
  return out;
}

class IoFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(sig_, a_);
    dir_.write("ab", delta_between(a_, b_).build());
    dir_.write("bc", delta_between(b_, c_).build());
  }
  void TearDown() override { shim::reset(); }

  int init_and_release() {
    zurin_handle h = nullptr;
    const int result = zurin_init(sig_.c_str(), &h);
    if (result == RESULT_OK) zurin_shutdown(h);
    return result;
  }
  int bulk(const std::string& list) {
    return zurin_sig_patch_bulk(sig_.c_str(), dir_.path().c_str(), list.c_str());
  }

  const Bytes a_ = signature_file(kVersionA);
  const Bytes b_ = signature_file(kVersionB);
  const Bytes c_ = signature_file(kVersionC);
  TempDir dir_;
  const std::string sig_ = dir_.file("sig.zrnl");
  const std::string out_ = dir_.file("out.zrnl");
  const std::string canonical_sig_ = std::filesystem::weakly_canonical(sig_).string();
};

TEST_F(IoFaults, ReadsThatDeliverOneByteAtATimeChangeNothing) {
  shim::on_read(canonical_sig_, [](int fd, void* into, std::size_t length) {
    return shim::real_read(fd, into, length < 1 ? length : 1);
  });
  EXPECT_EQ(init_and_release(), RESULT_OK);
  uint32_t major = 0, minor = 0;
  EXPECT_EQ(zurin_get_sigversion(sig_.c_str(), &major, &minor), RESULT_OK);
  EXPECT_EQ(major, kVersionA >> 16);
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), dir_.file("ab").c_str(), out_.c_str()), RESULT_OK);
  EXPECT_EQ(read_file(out_), b_);
}

TEST_F(IoFaults, ReadErrorsAreIoErrorsAndLoseNothing) {
  // The first read of the signature file succeeds; every later one fails.
  for (int good_reads : {0, 1}) {
    SCOPED_TRACE(good_reads);
    int reads = 0;
    shim::on_read(canonical_sig_, [&](int fd, void* into, std::size_t length) -> ssize_t {
      if (reads++ < good_reads) return shim::real_read(fd, into, length < 40 ? length : 40);
      errno = EIO;
      return -1;
    });
    EXPECT_EQ(init_and_release(), RESULT_IO_ERROR);
    reads = 0;
    EXPECT_EQ(zurin_sig_patch(sig_.c_str(), dir_.file("ab").c_str(), out_.c_str()),
              RESULT_IO_ERROR);
    reads = 0;
    EXPECT_EQ(bulk(list_of({"ab"})), RESULT_PATCH_FAILED);
    shim::on_read(canonical_sig_, nullptr);
    EXPECT_EQ(read_file(sig_), a_);
  }
}

// A file that another process keeps appending to is read up to the size it
// had when it was opened: the load ends, judged by that size.
TEST_F(IoFaults, FileThatGrowsWhileLoadingIsReadToItsSizeAtOpen) {
  const Bytes whole = SigFileBuilder().categories({{1, "a"}}).build();
  const Bytes without_end(whole.begin(), whole.end() - 6);
  const Bytes end_record(whole.end() - 6, whole.end());
  const Bytes endless_record = SigFileBuilder().categories({{2, "b"}}).no_end().build();

  struct Case {
    const char* what;
    Bytes appended;  // at every read
  } cases[] = {{"the end record that makes it whole", end_record},
               {"records without end", Bytes(endless_record.begin() + 32, endless_record.end())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(sig_, without_end);
    shim::on_read(canonical_sig_, [&](int fd, void* into, std::size_t length) {
      const int appender = ::open(sig_.c_str(), O_WRONLY | O_APPEND);
      EXPECT_EQ(::write(appender, c.appended.data(), c.appended.size()),
                static_cast<ssize_t>(c.appended.size()));
      ::close(appender);
      return shim::real_read(fd, into, length);
    });
    EXPECT_EQ(init_and_release(), RESULT_IO_ERROR);
    shim::on_read(canonical_sig_, nullptr);
  }
}

TEST_F(IoFaults, FileTruncatedWhileReadIsAnIoError) {
  shim::on_read(canonical_sig_, [&](int fd, void* into, std::size_t length) {
    EXPECT_EQ(::truncate(sig_.c_str(), 40), 0);
    return shim::real_read(fd, into, length);
  });
  EXPECT_EQ(init_and_release(), RESULT_IO_ERROR);
  write_file(sig_, a_);
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), dir_.file("ab").c_str(), out_.c_str()), RESULT_IO_ERROR);
}

// Between two steps of a bulk run another process truncates or replaces the
// signature file. The next step judges what it finds; what that process left
// stays as it left it.
TEST_F(IoFaults, FileChangedBetweenTwoStepsStopsTheRunAndIsKept) {
  const Bytes other_version = signature_file(0x00090000u);
  struct Case {
    const char* what;
    Bytes left;
  } cases[] = {{"truncated", Bytes(b_.begin(), b_.begin() + 40)},
               {"emptied", Bytes{}},
               {"replaced by another version", other_version}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(sig_, a_);
    bool first = true;
    shim::after_rename([&](const std::string&, const std::string& to) {
      if (!first) return;
      first = false;
      write_file(to, c.left);
    });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(bulk(list_of({"ab", "bc"})), RESULT_PATCH_FAILED);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(sig_), c.left);
    shim::after_rename(nullptr);
  }
}

TEST_F(IoFaults, FullDeviceAsOutputIsAnIoError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), dir_.file("ab").c_str(), "/dev/full"), RESULT_IO_ERROR);
}

// A small file system that has room for the signature file but not for a
// second copy. Mounting needs a mount namespace of our own; where the test may
// not make one, it is skipped.
TEST_F(IoFaults, FullFileSystemFailsTheStepAndKeepsTheSignatureFile) {
  const Bytes big_a = SigFileBuilder().version(kVersionA).record(18, Bytes(40000, 0x11)).build();
  const Bytes big_b = SigFileBuilder().version(kVersionB).record(18, Bytes(40000, 0x22)).build();
  const Bytes delta = delta_between(big_a, big_b).build();
  const std::string mount_point = dir_.file("small");
  std::filesystem::create_directory(mount_point);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0: passed, 1: failed, 77: cannot mount here.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77);
    }
    const std::string sig = mount_point + "/sig.zrnl";
    write_file(sig, big_a);
    write_file(mount_point + "/ab", delta);
    const std::string list = list_of({"ab"});
    bool ok =
        zurin_sig_patch_bulk(sig.c_str(), mount_point.c_str(), list.c_str()) == RESULT_PATCH_FAILED;
    ok = ok && read_file(sig) == big_a;
    ok = ok && zurin_sig_patch(sig.c_str(), (mount_point + "/ab").c_str(),
                               (mount_point + "/out").c_str()) == RESULT_IO_ERROR;
    ok = ok && read_file(sig) == big_a;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zurin::test
