// An observer of identification from version information, for tools that
// explain an answer step by step (`zurin versioninfo --explain`).
//
// identify_traced() answers exactly as zurin_get_appid_from_versioninfo
// does, through the same code (ident/versioninfo_steps.h), and reports each
// decision that code makes as it makes it: the digest and key lookups, the
// four string lookups, each candidate rule, each elimination test with the
// ids it compared, and the final choice with the reason for it. An observer
// only shows what it is told; it needs no rule of its own.
//
// Internal: built into the internal archive only (the program and the tests
// reach it there); libzurin.so holds neither this entry point nor any trace
// event, so its own calls pay nothing for them.
#pragma once

#include <cstdint>
#include <optional>

#include "sigdb/format.h"
#include "zurin.h"

namespace zurin::ident {

// Which elimination test rejected a candidate; the tests run in this order.
enum class RuleVerdict : uint8_t { survives, file_version, file_name, product, company };

// One elimination test: a rejection names the string, the id the rule wants
// for it and the id the call matched (both 0 for a survivor).
struct RuleTest {
  uint32_t rule_index = 0;
  RuleVerdict verdict = RuleVerdict::survives;
  uint32_t wanted_id = 0;
  uint32_t matched_id = 0;
};

// The id each of the four strings matched, or nothing when no entry of its
// table holds the string (the rule phase then uses id 0).
struct StringMatches {
  std::optional<uint32_t> product;
  std::optional<uint32_t> company;
  std::optional<uint32_t> file_name;
  std::optional<uint32_t> file_version;
};

// Why the answer is the rule it is, among two or more survivors: the last
// survivor is taken unless the sum of its string ids falls to the threshold
// that keeps the first survivor's answer instead.
enum class ChoiceReason : uint8_t {
  only_survivor,
  last_survivor,        // the last one's string ids sum above the threshold
  first_survivor_kept,  // the last one's sum is at or below it
};

struct RuleChoice {
  uint32_t first_rule = 0;
  uint32_t last_rule = 0;
  int32_t last_sum = 0;  // the last survivor's four string ids, summed mod 2^32
  ChoiceReason reason = ChoiceReason::only_survivor;
  uint32_t chosen_rule = 0;
  uint32_t app_id = 0;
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
  // The elimination walk's test of a candidate; each is tested once.
  virtual void tested(const RuleTest& test) { (void)test; }
  // No candidate survived; the result is the fallback: RESULT_OK with
  // application id 0 when string 2 matched an entry, else RESULT_NOT_FOUND.
  virtual void no_survivor(int result) { (void)result; }
  virtual void chosen(const RuleChoice& choice) { (void)choice; }
};

// zurin_get_appid_from_versioninfo, reporting to `trace` as it goes; same
// arguments, same result, same locking.
int identify_traced(zurin_handle handle, const char* product, const char* company,
                    const char* file_name, const char* file_version, const void* digest_src,
                    uint32_t digest_len, const void* key, uint32_t key_len, uint32_t* app_id,
                    VersioninfoTrace& trace);

}  // namespace zurin::ident
