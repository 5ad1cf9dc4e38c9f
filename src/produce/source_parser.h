// The signature source: a text description of a signature database, one
// directive a line, parsed into a model. The format (also in the README):
//
//   # comment          a '#' at the start of a line or after whitespace
//                      starts a comment; blank lines are ignored
//   version M.m                          header version word, at most once
//   trusted-vendor-version M.m           trusted-vendor version record, at most once
//   category ID NAME
//   group ID NAME
//   member GROUP-ID CATEGORY-ID...       the group entry of one group, one line a group
//   vendor ID NAME
//   app ID CATEGORY-ID VENDOR-ID NAME    the two attributes; 0 for none
//   app-digest HEX32 APP-ID              stored ascending by digest
//   trusted-vendor ID NAME
//   trusted-subject VENDOR-ID SUBJECT    stored as the MD5 of the subject's bytes
//   trusted-subject-md5 VENDOR-ID HEX32  the stored digest itself
//   string1|string2|string3|string4 ID TEXT
//   version-digest ID SOURCE             stored as the MD5 of the source's bytes
//   version-digest-md5 ID HEX32          the stored digest itself
//   version-key ID HEX                   up to 20 bytes, zero-filled
//   rule APP-ID key=ID digest=ID [string1=ID] [string2=ID] [string3=ID] [string4=ID]
//
// Numbers are decimal or 0x-prefixed hex, 0 to 4294967295. A NAME, TEXT,
// SUBJECT or SOURCE is the rest of the line without its comment, trimmed of
// whitespace, or, when it starts with '"', a quoted text with escapes
// (source_text.h); names fit their field with a terminator: 63 bytes, 127 for
// applications and string1 to string3, counted after the escapes are read.
// A UTF-8 byte-order mark at the start is skipped. Records are written for
// the tables that have lines; the version defaults to 1.0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "produce/signature_model.h"

namespace zurin::produce {

// The digest tables whose lines give the text that the stored digest is the
// MD5 of; the directive with this suffix gives the stored digest in hex.
template <uint16_t Type>
inline constexpr bool kDirectiveHashesText =
    Type == sigdb::RECORD_TRUSTED_SUBJECTS || Type == sigdb::RECORD_VERSIONINFO_DIGESTS;
inline constexpr std::string_view kStoredDigestSuffix = "-md5";

struct SourceFault {
  uint32_t line = 0;  // 0: the source as a whole (one that holds no directives)
  std::string reason;
};

struct ParsedSource {
  SignatureModel model;             // every row's origin is its line
  std::vector<SourceFault> faults;  // in line order; one per faulty line at most
};

// Parses the whole source. Lines with a fault add nothing to the model; the
// other lines still do, so that the model checks can run on the rest.
ParsedSource parse_source(std::string_view text);

}  // namespace zurin::produce
