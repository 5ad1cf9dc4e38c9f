#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "patch_files.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {
namespace {

const char kMessage[] = "patch version not match the base version\n";

Bytes prefix(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

struct Patch {
  int code;
  std::string printed;
};

Patch patch_capturing(const std::string& sig, const std::string& delta, const std::string& out) {
  ::testing::internal::CaptureStdout();
  const int code = zurin_sig_patch(sig.c_str(), delta.c_str(), out.c_str());
  return {code, ::testing::internal::GetCapturedStdout()};
}

class SigPatch : public ::testing::Test {
 protected:
  const Bytes a_ = signature_file(kVersionA);
  const Bytes b_ = signature_file(kVersionB);
  TempDir dir_;
  const std::string sig_ = dir_.file("sig.zrnl");
  const std::string delta_ = dir_.file("a_to_b.zrnd");
  const std::string out_ = dir_.file("out.zrnl");
};

// Each case puts its inputs in place (nullopt: no such file) over an output
// that already holds stale bytes, and expects a code, whether the message was
// printed, and the output emptied on failure or holding B on success.
struct OrderCase {
  const char* name;
  std::optional<Bytes> sig;
  std::optional<Bytes> delta;
  int code;
  bool message = false;
};

TEST_F(SigPatch, ResultCodesFollowTheOrderOfTheSteps) {
  const Bytes good = delta_between(a_, b_).build();
  const Bytes for_b = delta_between(b_, b_).build();
  const OrderCase cases[] = {
      {"signature file missing, delta garbage", std::nullopt, Bytes{1, 2, 3}, RESULT_IO_ERROR},
      {"signature file empty", Bytes{}, good, RESULT_IO_ERROR},
      {"signature file of 10 bytes", prefix(a_, 10), good, RESULT_BAD_FORMAT},
      {"signature file of its header alone", prefix(a_, 32), good, RESULT_BAD_FORMAT},
      {"signature file with a delta's magic, no delta", SigFileBuilder().magic("ZRND").build(),
       std::nullopt, RESULT_BAD_FORMAT},
      {"signature file with a bad checksum, no delta", SigFileBuilder().damage_checksum().build(),
       std::nullopt, RESULT_BAD_FORMAT},
      {"delta missing", a_, std::nullopt, RESULT_IO_ERROR},
      {"delta empty", a_, Bytes{}, RESULT_IO_ERROR},
      {"delta of 20 bytes", a_, prefix(good, 20), RESULT_BAD_FORMAT},
      {"delta of its header alone", a_, prefix(good, 32), RESULT_BAD_FORMAT},
      {"delta with a signature magic", a_, delta_between(a_, b_).magic("ZRNL").build(),
       RESULT_BAD_FORMAT},
      {"delta with a bad checksum, for another version", a_,
       delta_between(b_, b_).damage_checksum().build(), RESULT_BAD_FORMAT},
      {"delta for another version", a_, for_b, RESULT_BAD_FORMAT, true},
      {"delta for another version with a broken body", a_,
       delta_between(b_, b_).trailer_offset(-1).build(), RESULT_BAD_FORMAT, true},
      {"delta with a broken body", a_, delta_between(a_, b_).trailer_offset(-1).build(),
       RESULT_BAD_FORMAT},
      {"everything good", a_, good, RESULT_OK},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string sig = dir.file("sig"), delta = dir.file("delta");
    if (c.sig) write_file(sig, *c.sig);
    if (c.delta) write_file(delta, *c.delta);
    const std::string out = dir.write("out", from_string("stale"));

    const Patch p = patch_capturing(sig, delta, out);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.printed, c.message ? kMessage : "");
    EXPECT_EQ(read_file(out), c.code == RESULT_OK ? b_ : Bytes{});
    if (c.sig) {
      EXPECT_EQ(read_file(sig), *c.sig);
    }
    if (c.delta) {
      EXPECT_EQ(read_file(delta), *c.delta);
    }
  }
}

TEST_F(SigPatch, OutputThatCannotBeCreatedComesFirst) {
  // No signature file either: the output is tried first and nothing is read.
  const std::string out = dir_.file("no-such-dir/out");
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), out.c_str()), RESULT_IO_ERROR);
  EXPECT_FALSE(file_exists(out));
}

TEST_F(SigPatch, NullPathsTouchNothing) {
  write_file(sig_, a_);
  write_file(delta_, delta_between(a_, b_).build());
  const char* s = sig_.c_str();
  const char* d = delta_.c_str();
  const char* o = out_.c_str();
  EXPECT_EQ(zurin_sig_patch(nullptr, d, o), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_sig_patch(s, nullptr, o), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_sig_patch(s, d, nullptr), RESULT_INVALID_ARGUMENT);
  EXPECT_FALSE(file_exists(out_));
}

TEST_F(SigPatch, TheResultIsWrittenAsItComes) {
  // Neither an empty result nor one that is no signature file is refused:
  // the single form replaces nothing.
  for (const Bytes& result : {Bytes{}, from_string("not a signature file")}) {
    write_file(sig_, a_);
    write_file(delta_, delta_to_bytes(a_, result).build());
    EXPECT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), out_.c_str()), RESULT_OK);
    EXPECT_EQ(read_file(out_), result);
  }
}

TEST_F(SigPatch, PatchedFileLoads) {
  write_file(sig_, a_);
  write_file(delta_, delta_between(a_, b_).build());
  ASSERT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), out_.c_str()), RESULT_OK);
  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(out_.c_str(), &h), RESULT_OK);
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
}

// An output that is one of the inputs would be emptied before it is read.
TEST_F(SigPatch, OutputThatIsAnInputIsRefusedBeforeAnythingIsEmptied) {
#if defined(_WIN32)
  GTEST_SKIP() << "hard links, symbolic links and FIFOs as POSIX makes them; the Windows forms are "
                  "in tests/windows";
#else
  const Bytes delta = delta_between(a_, b_).build();
  write_file(sig_, a_);
  write_file(delta_, delta);
  const std::string hard_link = dir_.file("hard-link-to-sig");
  const std::string sym_link = dir_.file("link-to-delta");
  ASSERT_EQ(::link(sig_.c_str(), hard_link.c_str()), 0);
  ASSERT_EQ(::symlink(delta_.c_str(), sym_link.c_str()), 0);
  const std::string dotted = (dir_.path() / "." / "sig.zrnl").string();

  for (const std::string& out : {sig_, delta_, hard_link, sym_link, dotted}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), out.c_str()), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(read_file(sig_), a_);
    EXPECT_EQ(read_file(delta_), delta);
  }
#endif
}

// "Same file" is decided before the output is created: an output that does
// not exist yet is no input, so the steps run and find the input missing (or
// empty, being the new output itself).
TEST_F(SigPatch, OutputAtTheMissingInputsPathIsCreatedAndTheInputIsAnIoError) {
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), sig_.c_str()), RESULT_IO_ERROR);
  EXPECT_EQ(read_file(sig_), Bytes{});

  write_file(sig_, a_);
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), delta_.c_str()), RESULT_IO_ERROR);
  EXPECT_EQ(read_file(delta_), Bytes{});
  EXPECT_EQ(read_file(sig_), a_);
}

TEST_F(SigPatch, WriteAndFlushFailuresAreIoErrors) {
  // /dev/full takes a buffered write and fails at the flush in fclose; a
  // result larger than the stream's buffer fails in fwrite itself.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  write_file(sig_, a_);
  for (std::size_t size : {std::size_t{40}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    write_file(delta_, delta_to_bytes(a_, Bytes(size, 0x5A)).build());
    EXPECT_EQ(zurin_sig_patch(sig_.c_str(), delta_.c_str(), "/dev/full"), RESULT_IO_ERROR);
  }
}

TEST_F(SigPatch, InputsThatAreNotRegularFilesAreIoErrors) {
#if defined(_WIN32)
  GTEST_SKIP() << "hard links, symbolic links and FIFOs as POSIX makes them; the Windows forms are "
                  "in tests/windows";
#else
  write_file(sig_, a_);
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO is refused without waiting for a writer.
  EXPECT_EQ(zurin_sig_patch(sig_.c_str(), fifo.c_str(), out_.c_str()), RESULT_IO_ERROR);
  EXPECT_EQ(zurin_sig_patch(dir_.path().string().c_str(), delta_.c_str(), out_.c_str()),
            RESULT_IO_ERROR);
#endif
}

TEST_F(SigPatch, AllocationFailuresReleaseEverything) {
  // Allocations in order: the signature image, the delta image, the
  // decompression buffer, the result. Images that cannot be had are I/O
  // errors, as a failed mapping would be; the reconstruction's are format
  // errors. ASan's leak check covers the release.
  write_file(sig_, a_);
  write_file(delta_, delta_between(a_, b_).build());
  const int expected[] = {RESULT_IO_ERROR, RESULT_IO_ERROR, RESULT_BAD_FORMAT, RESULT_BAD_FORMAT,
                          RESULT_OK};
  for (long k = 0; k < 5; ++k) {
    zurin::testing::fail_allocations_after(k);
    const int code = zurin_sig_patch(sig_.c_str(), delta_.c_str(), out_.c_str());
    zurin::testing::fail_allocations_after(-1);
    EXPECT_EQ(code, expected[k]) << k;
  }
  EXPECT_EQ(read_file(out_), b_);
}

}  // namespace
}  // namespace zurin::test
