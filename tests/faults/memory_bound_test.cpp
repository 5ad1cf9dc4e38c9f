// Memory bounds: a host that limits the process's address space (as
// setrlimit(RLIMIT_AS) does) gets the failure code that the header names for
// each call, never a crash, when a hostile file asks for more. Each case runs
// in a child process under a limit of what the child already has plus 256 MiB.
//
// Sanitizer runtimes reserve terabytes of address space, so the limit cannot be
// applied under them; the tests then skip.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/delta_writer.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "update/patch_files.h"
#include "zurin.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZURIN_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZURIN_TEST_SANITIZED 1
#endif

namespace zurin::test {
namespace {

constexpr unsigned long long kHeadroom = 256ull << 20;

const char* zurin_result_text(int code) {
  switch (code) {
    case RESULT_OK: return "RESULT_OK";
    case RESULT_IO_ERROR: return "RESULT_IO_ERROR";
    case RESULT_BAD_FORMAT: return "RESULT_BAD_FORMAT";
    case RESULT_NO_MEMORY: return "RESULT_NO_MEMORY";
    default: return "another code";
  }
}

unsigned long long address_space_in_use() {
  unsigned long long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

// Runs `call` in a child under the limit; the child's exit status is the
// call's result code, negated to fit.
int under_limit(const std::function<int()>& call) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlim_t limit = address_space_in_use() + kHeadroom;
    const struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(100);
    ::_exit(-call());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return 1000;
  if (!WIFEXITED(status)) return 2000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return -WEXITSTATUS(status);
}

class MemoryBound : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZURIN_TEST_SANITIZED
    GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#endif
  }
  TempDir dir_;
};

TEST_F(MemoryBound, InitThatWouldPassTheLimitIsNoMemory) {
  // A record claiming 4 GiB in a small file; and a sparse file of 1 GiB whose
  // one record really holds that much (a table costs its payload).
  const std::string claims = dir_.write(
      "claims", SigFileBuilder().record_claiming(10, 0xFFFFFFFFu, Bytes(100, 0)).build());
  const std::string sparse = dir_.file("sparse");
  {
    const Bytes head = SigFileBuilder().record_claiming(10, 1u << 30, {}).no_end().build();
    write_file(sparse, head);
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(head.size() + (1u << 30) + 6)), 0);
  }
  const std::string good = dir_.write("good", signature_file(kVersionA));
  for (const std::string& path : {claims, sparse}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(under_limit([&] {
                zurin_handle h = nullptr;
                const int result = zurin_init(path.c_str(), &h);
                if (result != RESULT_NO_MEMORY) return result;
                // Nothing stays loaded and the lock is free: a good load follows.
                if (zurin_init(good.c_str(), &h) != RESULT_OK) return -50;
                zurin_shutdown(h);
                return result;
              }),
              RESULT_NO_MEMORY);
  }
}

TEST_F(MemoryBound, DeltaWhoseTrailerPassesTheLimitFailsAndReplacesNothing) {
  // A few hundred bytes of delta whose size trailer asks for 4 GiB, and one
  // asking for 1 GiB: the decompression buffer is the trailer's size.
  const Bytes a = signature_file(kVersionA);
  const Bytes b = signature_file(kVersionB);
  const std::string sig = dir_.write("sig.zrnl", a);
  for (uint32_t trailer : {0xFFFFFFFFu, 1u << 30}) {
    SCOPED_TRACE(trailer);
    dir_.write("bomb", delta_between(a, b).size_trailer(trailer).build());
    const std::string bomb = dir_.file("bomb");
    const std::string out = dir_.file("out");
    EXPECT_EQ(under_limit([&] { return zurin_sig_patch(sig.c_str(), bomb.c_str(), out.c_str()); }),
              RESULT_BAD_FORMAT);
    const std::string list = std::string("bomb") + '\0';
    EXPECT_EQ(under_limit([&] {
                return zurin_sig_patch_bulk(sig.c_str(), dir_.path().c_str(), list.c_str());
              }),
              RESULT_PATCH_FAILED);
    EXPECT_EQ(read_file(sig), a);
  }
}

// Hostile inputs without a limit: each call's result code, and the peak
// resident memory of the child that made it, printed for the record. The
// peak follows the bounds in the header: a declared size costs address space
// only until its bytes are read, a bzip2 bomb costs what it expands to (up to
// its size trailer).
TEST_F(MemoryBound, HostileInputsAndTheirPeakMemory) {
  constexpr uint32_t kBig = 64u << 20;
  const Bytes a = signature_file(kVersionA);
  const std::string sig = dir_.write("sig.zrnl", a);
  const std::string claims = dir_.write(
      "claims", SigFileBuilder().record_claiming(10, 0xFFFFFFFFu, Bytes(100, 0)).build());
  const std::string sparse = dir_.file("sparse");
  const Bytes head = SigFileBuilder().record_claiming(10, kBig, {}).no_end().build();
  write_file(sparse, head);
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(head.size() + kBig)), 0);
  const std::string trailer_only = dir_.write(
      "trailer", delta_between(a, signature_file(kVersionB)).size_trailer(0xFFFFFFFFu).build());
  const std::string bomb = dir_.write("bomb", DeltaWriter()
                                                  .base_version(kVersionA)
                                                  .raw_body(Bytes(kBig, 0))
                                                  .size_trailer(0xFFFFFFFFu)
                                                  .build());
  const std::string out = dir_.file("out");

  const struct {
    const char* what;
    std::string file;
    bool patch;  // patched with, else loaded
    int result;
  } cases[] = {
      {"small signature file declaring a 4 GiB record", claims, false, RESULT_IO_ERROR},
      {"sparse signature file holding a 64 MiB record", sparse, false, RESULT_IO_ERROR},
      {"good delta with a 4 GiB size trailer", trailer_only, true, RESULT_OK},
      {"bzip2 bomb expanding to 64 MiB, 4 GiB trailer", bomb, true, RESULT_BAD_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      zurin_handle h = nullptr;
      const int r = c.patch ? zurin_sig_patch(sig.c_str(), c.file.c_str(), out.c_str())
                            : zurin_init(c.file.c_str(), &h);
      ::_exit(-r);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(-WEXITSTATUS(status), c.result);
    std::printf("hostile input: %s (%llu bytes): %s, peak resident %.1f MiB\n", c.what,
                static_cast<unsigned long long>(std::filesystem::file_size(c.file)),
                zurin_result_text(-WEXITSTATUS(status)), usage.ru_maxrss / 1024.0);
  }
}

}  // namespace
}  // namespace zurin::test
