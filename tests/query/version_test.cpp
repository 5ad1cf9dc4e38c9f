// The two version readers.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {
namespace {

// Larger than any 16-bit half of a version word, so no successful read can yield it. Finding it in
// an output after a failed call shows that the call left that output alone.
constexpr uint32_t kUnset = 0xDEADBEEF;

struct Split {
  uint32_t word, major, minor;
};

// The high 16 bits are the major number and the low 16 the minor: 0x0001000A gives 1 and 10. The
// next two rows fill one half and clear the other, so swapped halves or bits leaking across would
// show.
const Split kSplits[] = {
    {0x0001000A, 1, 10},
    {0xFFFF0000, 65535, 0},
    {0x0000FFFF, 0, 65535},
    {0, 0, 0},
};

TEST(TrustedVendorVersion, SplitsTheVersionWord) {
  for (const Split& s : kSplits) {
    SCOPED_TRACE(s.word);
    LoadedDb db(SigFileBuilder().trusted_vendor_version(s.word));
    ASSERT_TRUE(db.ok());
    uint32_t major = kUnset, minor = kUnset;
    ASSERT_EQ(zurin_get_trusted_vendor_version(db.handle(), &major, &minor), RESULT_OK);
    EXPECT_EQ(major, s.major);
    EXPECT_EQ(minor, s.minor);
  }
}

TEST(TrustedVendorVersion, RecordLengths) {
  struct Case {
    const char* what;
    // nullopt leaves the record out of the file, while an empty Bytes adds a record with no
    // payload. Both must end in RESULT_NOT_FOUND.
    std::optional<Bytes> record;
    std::optional<uint32_t> word;
  };
  // The word is stored low byte first: 0A 00 01 00 reads as 0x0001000A, version 1.10. In the
  // seven-byte row 00 00 02 00 gives 2.0 and the three 9s are ignored.
  const Case cases[] = {
      {"no record", std::nullopt, std::nullopt},
      {"0 bytes", Bytes{}, std::nullopt},
      {"3 bytes: too short for a version word", Bytes{1, 2, 3}, std::nullopt},
      {"4 bytes", Bytes{0x0A, 0, 1, 0}, 0x0001000A},
      {"longer: only the first four count", Bytes{0, 0, 2, 0, 9, 9, 9}, 0x00020000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SigFileBuilder file;
    if (c.record) file.record(26, *c.record);
    LoadedDb db(file);
    ASSERT_TRUE(db.ok());
    uint32_t major = kUnset, minor = kUnset;
    const int result = zurin_get_trusted_vendor_version(db.handle(), &major, &minor);
    if (c.word) {
      EXPECT_EQ(result, RESULT_OK);
      EXPECT_EQ(major, *c.word >> 16);
      EXPECT_EQ(minor, *c.word & 0xFFFF);
    } else {
      EXPECT_EQ(result, RESULT_NOT_FOUND);
      EXPECT_EQ(major, kUnset);
      EXPECT_EQ(minor, kUnset);
    }
  }
}

#if defined(_WIN32)
// The process's handles: each call must close what it opened.
std::size_t open_descriptors() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}
#else
std::size_t open_descriptors() {
  std::size_t n = 0;
  // Reading the directory itself takes a descriptor, which is listed too. It adds the same amount
  // to each count, so comparing two counts still works.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}
#endif

// With a four-byte magic the word lands at bytes 4 to 7, and 0xEE fills the rest up to `size`. A
// size below 8 would cut the word off.
Bytes header_bytes(std::string_view magic, uint32_t word, std::size_t size) {
  Bytes out = from_string(magic);
  put_u32(out, word);
  out.resize(size, 0xEE);
  return out;
}

// By path, with no database loaded: the header is not validated, and the
// file is closed on every path.
TEST(SigVersion, ReadsBytesFourToSevenOfAnyFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a_directory");
  struct Case {
    const char* what;
    std::string path;
    std::optional<uint32_t> word;  // nullopt: RESULT_IO_ERROR
  };
  // The 32-byte and 31-byte rows mark the limit: a whole 32-byte header has to be there, even
  // though the version ends at byte 7.
  const Case cases[] = {
      {"signature file", dir.write("sig.zrnl", SigFileBuilder().version(0x0001000A).build()),
       0x0001000A},
      {"32 bytes, not a signature", dir.write("other", header_bytes("JUNK", 0xFFFF0000, 32)),
       0xFFFF0000},
      {"delta magic", dir.write("delta", header_bytes("ZRND", 0x00030004, 100)), 0x00030004},
      {"31 bytes", dir.write("short", header_bytes("ZRNL", 0x00010000, 31)), std::nullopt},
      {"empty file", dir.write("empty", Bytes{}), std::nullopt},
      {"missing path", dir.file("missing"), std::nullopt},
      {"directory", (dir.path() / "a_directory").string(), std::nullopt},
  };
  // Taken after the case files are written, so that only the calls in the loop can move the count.
  const std::size_t descriptors = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t major = kUnset, minor = kUnset;
    const int result = zurin_get_sigversion(c.path.c_str(), &major, &minor);
    if (c.word) {
      EXPECT_EQ(result, RESULT_OK);
      EXPECT_EQ(major, *c.word >> 16);
      EXPECT_EQ(minor, *c.word & 0xFFFF);
    } else {
      EXPECT_EQ(result, RESULT_IO_ERROR);
      EXPECT_EQ(major, kUnset);
      EXPECT_EQ(minor, kUnset);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST(SigVersion, UnreadableFileIsAnIoError) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX permission bits";
#else
  // Root ignores permission bits, so the open would succeed and the expectation below would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const std::string path = dir.write("locked", header_bytes("ZRNL", 1, 32));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  uint32_t major = kUnset, minor = kUnset;
  EXPECT_EQ(zurin_get_sigversion(path.c_str(), &major, &minor), RESULT_IO_ERROR);
  EXPECT_EQ(major, kUnset);
#endif
}

TEST(SigVersion, NullArgumentsAreRefused) {
  TempDir dir;
  const std::string path = dir.write("sig", header_bytes("ZRNL", 0x00010002, 32));
  uint32_t major = kUnset, minor = kUnset;
  // Each call passes one null and two valid arguments, so a refusal can only come from that null.
  // The outputs are checked once at the end, since a write by any of the three calls would still
  // be visible there.
  EXPECT_EQ(zurin_get_sigversion(nullptr, &major, &minor), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_get_sigversion(path.c_str(), nullptr, &minor), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(zurin_get_sigversion(path.c_str(), &major, nullptr), RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(major, kUnset);
  EXPECT_EQ(minor, kUnset);
}

TEST(SigVersion, IgnoresTheLoadedDatabase) {
  TempDir dir;
  // The file on disk says 5.6 and the loaded database 1.1, so an answer taken from the database
  // would be 1 and 1.
  const std::string other = dir.write("other.zrnl", SigFileBuilder().version(0x00050006).build());
  LoadedDb db(SigFileBuilder().version(0x00010001));
  ASSERT_TRUE(db.ok());
  uint32_t major = 0, minor = 0;
  ASSERT_EQ(zurin_get_sigversion(other.c_str(), &major, &minor), RESULT_OK);
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 6u);
}

}  // namespace
}  // namespace zurin::test
