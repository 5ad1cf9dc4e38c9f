// The quick tests of a table scan answer exactly as the plain comparisons do.
#include "ident/table_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zurin::ident {
namespace {

// Fields that equal the text, differ from it at any byte, run on past it,
// stop short of it, or hold no NUL at all.
std::vector<std::string> variants_of(const std::string& text) {
  std::vector<std::string> out = {text, text + "x", "", std::string(70, 'a')};
  if (!text.empty()) out.push_back(text.substr(0, text.size() - 1));
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    out.push_back(changed);
  }
  return out;
}

TEST(TableScan, TextProbeAnswersAsFieldEquals) {
  for (std::size_t length = 0; length <= 20; ++length) {
    std::string text;
    for (std::size_t n = 0; n < length; ++n) text += static_cast<char>('a' + n % 26);
    for (const std::string& stored : variants_of(text)) {
      char field[64];
      std::memset(field, 'z', sizeof field);  // no NUL unless the text leaves one
      std::memcpy(field, stored.data(), std::min(stored.size(), sizeof field));
      if (stored.size() < sizeof field) field[stored.size()] = '\0';
      EXPECT_EQ(TextProbe(text.c_str()).matches(field),
                field_equals(field, text.c_str(), text.size()))
          << "text '" << text << "', field '" << stored << "'";
    }
  }
}

TEST(TableScan, DigestProbeAnswersAsMemcmp) {
  uint8_t wanted[16];
  for (int n = 0; n < 16; ++n) wanted[n] = static_cast<uint8_t>(n * 17);
  for (int at = -1; at < 16; ++at) {
    uint8_t stored[16];
    std::memcpy(stored, wanted, sizeof stored);
    if (at >= 0) stored[at] ^= 0x80;
    EXPECT_EQ(DigestProbe(wanted).matches(stored), std::memcmp(stored, wanted, 16) == 0) << at;
  }
}

}  // namespace
}  // namespace zurin::ident
