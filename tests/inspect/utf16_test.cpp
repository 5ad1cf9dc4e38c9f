// UTF-16LE to UTF-8: pairs join, unpaired surrogates become U+FFFD, text
// ends at the first NUL unit or an odd last byte.
#include "inspect/utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Writes the low byte of each unit first, so 0x30D6 becomes D6 30. The result has an even length
// whatever the list holds, which is why the odd-byte case spells out its raw bytes instead.
std::vector<uint8_t> units(std::initializer_list<uint16_t> list) {
  std::vector<uint8_t> out;
  for (uint16_t u : list) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

// The pair row worked out: 0xD83D gives 0x3D << 10, 0xDE00 gives 0x200, and with 0x10000 added
// they make U+1F600, four bytes in UTF-8.
TEST(Utf16, ConvertsAsDocumented) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::string out;
  } cases[] = {
      {"ASCII", units({'a', 'b', ' '}), "ab "},
      {"two and three bytes", units({0xF6, 0x30D6}), "\xC3\xB6\xE3\x83\x96"},
      {"a pair", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"a high surrogate alone", units({'x', 0xD800, 'y'}), "x\xEF\xBF\xBDy"},
      {"a low surrogate alone", units({0xDC00, 'y'}), "\xEF\xBF\xBDy"},
      {"a high surrogate last", units({'x', 0xDBFF}), "x\xEF\xBF\xBD"},
      {"two highs, then a low", units({0xD800, 0xD800, 0xDC00}), "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"ends at NUL", units({'a', 0, 'b'}), "a"},
      {"an odd last byte is dropped", {'a', 0, 'b'}, "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(zurin::inspect::utf16le_to_utf8(c.in), c.out) << c.what;
}

}  // namespace
