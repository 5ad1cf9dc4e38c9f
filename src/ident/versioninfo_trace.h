// An observer of identification from version information, for tools that
// explain an answer step by step (`zurin versioninfo --explain`).
//
// The events come from the code that answers, at the points where it decides:
// the digest and key lookups, the four string lookups, each candidate rule,
// the verdict of each elimination test, and the final choice. A trace belongs
// to the thread that set it: calls made on other threads are not reported to
// it, so two threads can explain their own calls at once. While no thread
// has a trace, each event point costs one relaxed atomic load.
//
// Internal: the program reaches it through the static archive; libzurin.so
// does not export it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "sigdb/format.h"

namespace zurin::ident {

// Which elimination test rejected a candidate; the tests run in this order.
enum class RuleVerdict : uint8_t { survives, string4, string3, string1, string2 };

// The id each of the four strings matched, or nothing when no entry of its
// table holds the string (the rule phase then uses id 0).
struct StringMatches {
  std::optional<uint32_t> string1;
  std::optional<uint32_t> string2;
  std::optional<uint32_t> string3;
  std::optional<uint32_t> string4;
};

class VersioninfoTrace {
 public:
  virtual ~VersioninfoTrace() = default;
  // The MD5 of the digest source, and the first version digest entry that
  // holds it (null: none, the call ends with RESULT_NOT_FOUND).
  virtual void digest_looked_up(const uint8_t* md5, const sigdb::IdDigestEntry* match) {
    (void)md5, (void)match;
  }
  // The first version key entry that matched (null: none, the call ends).
  virtual void key_looked_up(const sigdb::KeyEntry* match) { (void)match; }
  virtual void strings_looked_up(const StringMatches& matches) { (void)matches; }
  // A rule that carries the matched digest and key ids, in ascending order.
  virtual void candidate(uint32_t rule_index) { (void)rule_index; }
  // The elimination walk's verdict on a candidate; each is tested once.
  virtual void tested(uint32_t rule_index, RuleVerdict verdict) {
    (void)rule_index, (void)verdict;
  }
  // No candidate survived; the result is the fallback (RESULT_OK when
  // string 2 matched an entry, with application id 0).
  virtual void no_survivor(int result) { (void)result; }
  // The survivors' first and last rule, the last one's string ids summed as
  // a signed 32-bit value, and the application id answered.
  virtual void chosen(uint32_t first_rule, uint32_t last_rule, int32_t last_sum,
                      uint32_t app_id) {
    (void)first_rule, (void)last_rule, (void)last_sum, (void)app_id;
  }
};

namespace trace_detail {
extern std::atomic<uint32_t> threads_tracing;
VersioninfoTrace* this_thread_trace();
}  // namespace trace_detail

// Sets the calling thread's trace; null stops it. The trace must outlive
// every call it observes.
void set_versioninfo_trace(VersioninfoTrace* trace);

// The calling thread's trace, or null.
inline VersioninfoTrace* versioninfo_trace() {
  if (trace_detail::threads_tracing.load(std::memory_order_relaxed) == 0) return nullptr;
  return trace_detail::this_thread_trace();
}

}  // namespace zurin::ident
