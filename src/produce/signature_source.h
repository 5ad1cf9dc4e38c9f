// The signature source: a text description of a signature database, one
// directive a line, that zurin-make turns into a signature file.
//
//   # comment                              blank lines are ignored too
//   version 1.10                           header version word (major.minor)
//   trusted-vendor-version 2.3             trusted-vendor version record
//   category <id> <name>
//   group <id> <name>
//   member <group-id> <category-id>...     one group entry of the membership record
//   vendor <id> <name>
//   app <id> <attribute1> <attribute2> <name>
//   app-digest <32 hex digits> <app-id>    sorted by the producer
//   trusted-vendor <id> <name>
//   trusted-subject <vendor-id> <subject>  stored as the MD5 of the subject's bytes
//   string1|string2|string3|string4 <id> <text>
//   version-digest <id> <source>           stored as the MD5 of the source's bytes
//   version-key <id> <hex, up to 40 digits>
//   rule <app-id> key=<id> digest=<id> [string1=<id>] [string2=<id>] [string3=<id>] [string4=<id>]
//
// Numbers are decimal or 0x-prefixed hex. A name or text is the rest of the
// line, trimmed; it must fit its field with a terminator (63 or 127 bytes).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace zurin::produce {

using Bytes = std::vector<uint8_t>;

// Reads a source and returns the signature file it describes. Throws
// std::runtime_error naming the line of the first error.
Bytes build_signature_file(std::istream& source, const std::string& source_name);

}  // namespace zurin::produce
