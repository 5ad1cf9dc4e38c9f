// UTF-16LE text from a PE file as UTF-8.
//
// A surrogate pair becomes its one code point. A surrogate without its
// partner (a high one not followed by a low one, or a low one alone) is not
// a character: it becomes U+FFFD, the replacement character, so that the
// output is always valid UTF-8 and two different files cannot produce the
// same text through a lost surrogate unless both had one where the other
// has U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zurin::inspect {

// The text of the 16-bit units, up to the first NUL unit or their end.
std::string utf16le_to_utf8(std::span<const uint8_t> units);

}  // namespace zurin::inspect
