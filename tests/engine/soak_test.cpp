// Concurrency soak: 16 threads for a bounded time mix every query, the digest
// lookups, identification from version information, and zurin_init and
// zurin_shutdown calls that never release the last reference, while one of
// them bulk-patches a copy of a signature file. Every answer must equal the
// answer the same call gave when made serially. Run under ThreadSanitizer in
// CI. ZURIN_SOAK_SECONDS sets the time (default 2) for a longer run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/delta_writer.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "zurin.h"

#ifndef ZURIN_SAMPLE_DATABASE
#error "ZURIN_SAMPLE_DATABASE names the bundled sample database"
#endif

namespace zurin::test {
namespace {

// Thread 0 does the patching, which leaves 15 threads to make the query calls.
constexpr int kThreads = 16;

using Call = std::function<std::string(zurin_handle)>;

// Takes two digits for each byte, so "1032" becomes 0x10, 0x32. The loop condition drops an odd
// last digit.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Joins the result code and the raw output bytes into one comparable string. The size is passed
// explicitly, so zero bytes are kept and a difference after a name's terminator counts too.
std::string answer(int result, const void* out, std::size_t size) {
  return std::to_string(result) + ":" + std::string(static_cast<const char*>(out), size);
}

// Asks for the size with a null buffer, then calls again with a buffer of that size. Both result
// codes go into the answer, so a change in either call shows.
template <typename Fn>
Call list_call(Fn fn) {
  return [fn](zurin_handle h) {
    uint32_t size = 0;
    const int first = fn(h, nullptr, &size);
    std::string buffer(size, '\0');
    const int second = fn(h, buffer.data(), &size);
    return std::to_string(first) + answer(second, buffer.data(), buffer.size());
  };
}

template <typename Fn>
Call name_call(Fn fn, uint32_t id) {
  return [fn, id](zurin_handle h) {
    // Zeroed because all 64 bytes are compared: bytes the call leaves alone must be the same on
    // each run, also when the id is not found.
    char name[64] = {};
    return answer(fn(h, id, name), name, sizeof name);
  };
}

// Builds the list whose index ties a call to its serial answer. Several threads may run the same
// entry at once, so a call keeps its outputs in local variables and captures its inputs by value,
// as the loop variables are gone by then.
std::vector<Call> every_call(const std::string& db_path) {
  std::vector<Call> calls = {
      list_call(zurin_get_cat_list),
      list_call(zurin_get_group_list),
      list_call(zurin_get_vendor_list),
      list_call(zurin_get_app_list),
      list_call(zurin_get_trusted_vendor_list),
  };
  // An id need not exist in the database, since a failure code is compared like any other answer.
  for (uint32_t id : {1u, 2u, 3u, 10u, 11u, 30u, 100u, 102u, 999u}) {
    calls.push_back(name_call(zurin_get_catname_byid, id));
    calls.push_back(name_call(zurin_get_groupname_byid, id));
    calls.push_back(name_call(zurin_get_vendorname_byid, id));
    calls.push_back([id](zurin_handle h) {
      uint32_t group = 0;
      return answer(zurin_get_groupid_bycatid(h, id, &group), &group, sizeof group);
    });
  }
  for (uint32_t id : {1000u, 2001u, 3000u, 5u}) {
    calls.push_back([id](zurin_handle h) {
      char name[128] = {};
      uint32_t attributes[2] = {};
      const int r = zurin_get_appinfo_byid(h, id, name, &attributes[0], &attributes[1]);
      return answer(r, name, sizeof name) + answer(r, attributes, sizeof attributes);
    });
  }
  calls.push_back([](zurin_handle h) {
    uint32_t v[2] = {};
    return answer(zurin_get_trusted_vendor_version(h, &v[0], &v[1]), v, sizeof v);
  });
  calls.push_back([db_path](zurin_handle) {
    uint32_t v[2] = {};
    return answer(zurin_get_sigversion(db_path.c_str(), &v[0], &v[1]), v, sizeof v);
  });
  for (const char* hex : {"1032547698badcfe0123456789abcdef", "00112233445566778899aabbccddeeff",
                          "80000000000000000000000000000001", "ffffffffffffffffffffffffffffffff"}) {
    const Bytes digest = from_hex(hex);
    calls.push_back([digest](zurin_handle h) {
      uint32_t id = 0;
      return answer(zurin_get_appid(h, digest.data(), &id), &id, sizeof id);
    });
  }
  for (const char* subject :
       {"CN=Bluefin Labs, O=Bluefin Labs", "CN=Quarry Works, O=Quarry Works", "CN=Nobody"}) {
    const std::string s = subject;
    calls.push_back([s](zurin_handle h) {
      uint32_t id = 0;
      const int trusted = zurin_is_subject_trusted(h, s.data(), static_cast<uint32_t>(s.size()));
      const int r = zurin_get_trusted_vendor_id(h, s.data(), static_cast<uint32_t>(s.size()), &id);
      return std::to_string(trusted) + answer(r, &id, sizeof id);
    });
  }
  // Copying a Version copies pointers only. They stay valid inside the stored calls because they
  // point to string literals.
  struct Version {
    const char *s1, *s2, *s3, *s4, *src, *key;
  };
  for (const Version& v :
       {Version{"Bluefin Browser", "Bluefin Labs", "bfbrowser.exe", "7.2", "bfbrowser-7", "BFB7"},
        Version{"", "Bluefin Labs", "", "", "bfbrowser-7", "BFB7"},
        Version{"Quarry Writer", "Quarry Works", "", "", "qwriter-5", "QW05"},
        Version{"x", "y", "z", "w", "nothing", ""}}) {
    calls.push_back([v](zurin_handle h) {
      uint32_t id = 0;
      const int r = zurin_get_appid_from_versioninfo(
          h, v.s1, v.s2, v.s3, v.s4, v.src, static_cast<uint32_t>(std::strlen(v.src)), v.key,
          static_cast<uint32_t>(std::strlen(v.key)), &id);
      return answer(r, &id, sizeof id);
    });
  }
  // A reference taken and given back; another is always held, so it is
  // never the last.
  calls.push_back([db_path](zurin_handle h) {
    zurin_handle again = nullptr;
    const int opened = zurin_init(db_path.c_str(), &again);
    const bool same = again == h;
    return std::to_string(opened) + std::to_string(same) + std::to_string(zurin_shutdown(again));
  });
  return calls;
}

// An unset, non-numeric, zero or negative setting falls back to 2 seconds; std::atof gives 0 for
// text that is not a number.
double soak_seconds() {
  const char* text = std::getenv("ZURIN_SOAK_SECONDS");
  return text != nullptr && std::atof(text) > 0 ? std::atof(text) : 2.0;
}

TEST(Soak, ConcurrentAnswersEqualSerialOnes) {
  const std::string db_path = ZURIN_SAMPLE_DATABASE;
  zurin_handle h = nullptr;
  ASSERT_EQ(zurin_init(db_path.c_str(), &h), RESULT_OK);
  const std::vector<Call> calls = every_call(db_path);
  std::vector<std::string> serial;
  // Must finish before the threads start: serial[i] is what calls[i] has to answer from then on.
  for (const Call& call : calls) serial.push_back(call(h));

  // What the patching thread works on: a copy of the sample and a delta that
  // turns it into itself, applied again and again.
  TempDir dir;
  const Bytes sample = read_file(db_path);
  const std::string copy = dir.write("copy.zrnl", sample);
  // Base and target version are both read from offset 4 of the sample, so the patched copy is a
  // fitting base for the next round.
  dir.write("self", DeltaWriter()
                        .base_version(load_u32_at(sample, 4))
                        .version(load_u32_at(sample, 4))
                        .body(whole_file_delta(sample, sample))
                        .build());

  // One deadline for all threads, set before the first starts, on a clock that does not jump when
  // the system time is changed.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(soak_seconds());
  std::atomic<long> made{0}, wrong{0}, patches{0}, patch_failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The rest is
    // shared by reference and outlives the threads, which are joined below; an early return before
    // the joins would destroy running threads and end the process.
    threads.emplace_back([&, t] {
      if (t == 0) {
        // The added zero byte ends the name and the one from c_str() ends the list.
        const std::string list = std::string("self") + '\0';
        do {  // at least once, however late the thread starts
          // A round fails on a bad result code or on a copy that no longer equals the sample byte
          // for byte. The loaded database's own file is not touched.
          if (zurin_sig_patch_bulk(copy.c_str(), dir.path().string().c_str(), list.c_str()) !=
                  RESULT_OK ||
              read_file(copy) != sample) {
            ++patch_failures;
          }
          ++patches;
        } while (std::chrono::steady_clock::now() < until);
        return;
      }
      // Gives each thread its own starting point, so they walk through the calls in different
      // orders. The product wraps modulo 2^32, which is well defined for unsigned values.
      uint32_t pick = static_cast<uint32_t>(t) * 2654435761u;
      long mine = 0;
      while (std::chrono::steady_clock::now() < until) {
        // The clock is read once per 64 calls, so a thread may run past the deadline by up to one
        // batch.
        for (int i = 0; i < 64; ++i) {
          pick = pick * 1103515245u + 12345u;
          // The low bits of such a generator repeat after short cycles, the lowest eight after at
          // most 256 steps, so they are shifted out before the remainder picks a call.
          const std::size_t which = (pick >> 8) % calls.size();
          if (calls[which](h) != serial[which]) ++wrong;
          ++mine;
        }
      }
      // Added once at the end, which keeps the threads from contending for the shared counter on
      // each call.
      made += mine;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(patch_failures.load(), 0);
  EXPECT_GT(patches.load(), 0);
  std::printf("soak: %d threads, %.1f s, %ld calls of %zu kinds, %ld bulk patches\n", kThreads,
              soak_seconds(), made.load(), calls.size(), patches.load());
  // Comes after the joins because the threads use h until they end. Their own references are given
  // back by then, so this one is the last.
  EXPECT_EQ(zurin_shutdown(h), RESULT_OK);
}

}  // namespace
}  // namespace zurin::test
