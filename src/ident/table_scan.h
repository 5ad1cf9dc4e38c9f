// First-match scans over the tables of a loaded signature file.
//
// Tables come from the file as they are: a name field need not hold a NUL,
// and a table may have any number of entries. Every comparison here stays
// inside the entry it looks at, so a hostile table can make a lookup miss
// but never read beyond the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zurin::ident {

// The first of `count` entries for which `matches` holds, or null.
template <typename Entry, typename Predicate>
const Entry* find_first(const Entry* table, uint32_t count, Predicate matches) {
  for (uint32_t n = 0; n < count; ++n) {
    if (matches(table[n])) return &table[n];
  }
  return nullptr;
}

// Whether a stored name field holds exactly the string `text` of `length`
// bytes (its strlen): the same bytes, then the field's NUL. This is what
// strcmp would answer, without reading the field past its width; a field
// with no NUL equals no string.
template <std::size_t Width>
bool field_equals(const char (&field)[Width], const char* text, std::size_t length) {
  return length < Width && field[length] == '\0' && std::memcmp(field, text, length) == 0;
}

// A string looked up in a table of name fields, one entry after another.
// Most entries differ from it within their first 8 bytes, so each entry is
// first tested by one 8-byte load: the string's first 8 bytes with its NUL
// (or, for a shorter string, its bytes and NUL under a mask) must equal the
// field's. Only an entry that passes is compared in full with field_equals;
// the answer is exactly field_equals', the test only skips entries that it
// would reject.
class TextProbe {
 public:
  explicit TextProbe(const char* text) : text_(text), length_(std::strlen(text)) {
    const std::size_t prefix = length_ + 1 < 8 ? length_ + 1 : 8;  // with the NUL
    std::memcpy(&prefix_, text, prefix);
    mask_ = prefix == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * prefix)) - 1;
  }

  template <std::size_t Width>
  bool matches(const char (&field)[Width]) const {
    static_assert(Width >= 8, "a name field holds at least 8 bytes");
    uint64_t head;
    std::memcpy(&head, field, sizeof head);
    return (head & mask_) == prefix_ && field_equals(field, text_, length_);
  }

 private:
  const char* text_;
  std::size_t length_;
  uint64_t prefix_ = 0;
  uint64_t mask_;
};

// A 16-byte digest compared as two 8-byte words.
class DigestProbe {
 public:
  explicit DigestProbe(const uint8_t (&digest)[16]) {
    std::memcpy(words_, digest, sizeof words_);
  }
  bool matches(const uint8_t (&digest)[16]) const {
    uint64_t w[2];
    std::memcpy(w, digest, sizeof w);
    return ((w[0] ^ words_[0]) | (w[1] ^ words_[1])) == 0;
  }

 private:
  uint64_t words_[2];
};

}  // namespace zurin::ident
