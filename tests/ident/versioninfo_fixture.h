// A signature database for identification from version information, and a
// call helper. Default inputs match string ids 11, 21, 31, 41, version digest
// id 100 and version key id 200; rules made by candidate() carry those two.
#pragma once

#include <string>
#include <vector>

#include "support/sigfile_builder.h"
#include "zurin.h"

namespace zurin::ident::testing {

inline constexpr uint32_t kDigestId = 100;
inline constexpr uint32_t kKeyId = 200;
inline constexpr uint32_t kUntouched = 0xDEADBEEFu;

// The tables, without rules. Each table has a duplicate to show that the
// earlier entry answers, and the string-1 and string-4 tables end with a
// field that holds no NUL (at the very end of its payload).
inline test::SigFileBuilder version_tables() {
  using test::key_row;
  using test::reference_md5;
  return test::SigFileBuilder()
      .version_digests({{reference_md5("src"), kDigestId},
                        {reference_md5("other"), 101},
                        {reference_md5("src"), 102},
                        {reference_md5(""), 103}})
      .version_keys({key_row(kKeyId, "key-one"), key_row(201, "prefix8-AAAA"),
                     key_row(202, "prefix8-BBBB"), key_row(203, "key-one"),
                     key_row(204, "20-bytes-key-exactly")})
      .products({{11, "s1"},
                 {12, "dup"},
                 {13, "dup"},
                 {0x7FFFFFFFu, "s1-max"},
                 {14, std::string(128, 'L')}})
      .companies({{21, "s2"}, {0, "s2-zero"}, {0x7FFFFFFFu, "s2-max"}})
      .file_names({{31, "s3"}, {7, "seven"}, {8, "eight"}})
      .file_versions({{41, "s4"},
                      {0xFFFFFF9Du, "minus99"},
                      {0xFFFFFF9Eu, "minus98"},
                      {44, std::string(64, 'N')}});
}

struct Ids {
  uint32_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
};

// A rule carrying the matched digest and key ids of the default inputs.
inline sigdb::VersionRule candidate(uint32_t app_id, Ids ids = {}) {
  return {.app_id = app_id,
          .string1_id = ids.s1,
          .string3_id = ids.s3,
          .string4_id = ids.s4,
          .digest_id = kDigestId,
          .string2_id = ids.s2,
          .key_id = kKeyId};
}

// A rule that is never a candidate for the default inputs.
inline sigdb::VersionRule other_key(uint32_t app_id) {
  sigdb::VersionRule r = candidate(app_id);
  r.key_id = 201;
  return r;
}

struct Call {
  std::string s1 = "s1", s2 = "s2", s3 = "s3", s4 = "s4";
  std::string src = "src";
  std::string key = "key-one";
};

struct Outcome {
  int result;
  uint32_t app_id;
  bool operator==(const Outcome&) const = default;
};

inline Outcome identify(zurin_handle h, const Call& c) {
  uint32_t app_id = kUntouched;
  const int r =
      zurin_get_appid_from_versioninfo(h, c.s1.c_str(), c.s2.c_str(), c.s3.c_str(), c.s4.c_str(),
                                       c.src.data(), static_cast<uint32_t>(c.src.size()),
                                       c.key.data(), static_cast<uint32_t>(c.key.size()), &app_id);
  return {r, app_id};
}

}  // namespace zurin::ident::testing
