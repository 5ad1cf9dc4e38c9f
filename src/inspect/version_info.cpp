/*
 * Walks the nested, length-prefixed blocks of a version resource and collects its fixed part,
 * string tables and translation pairs. parse_version_info checks the root's key, then descends
 * through Parser::children, whose callbacks turn each block into a table or a translation. Block
 * positions are offsets into one byte span, and a child is read only within its parent's end. The
 * lookups then work on the collected VersionInfo alone, picking one table and searching it by
 * name.
 */
#include "inspect/version_info.h"

#include <charconv>
#include <cstring>
#include <map>

#include "inspect/utf16.h"

namespace zurin::inspect {
namespace {

// One block of the resource: header, key, value and children, each bounded
// by the block's length and by the resource's bytes.
struct Block {
  pe::VersionBlockHeader header{};
  std::string key;
  // May lie past end when the block has no value, since it is aligned after the key without a
  // check; the value readers test it before use.
  std::size_t value_start = 0;
  std::size_t children_start = 0;
  std::size_t end = 0;  // one past the block
};

// Holds a view, not a copy, so the resource's bytes must outlive it. Its methods keep no position
// between calls, which lets the callbacks of children() call children() again on the same parser.
class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, uint32_t rva) : bytes_(bytes), rva_(rva) {}

  // Rounds up so that rva_ + offset, not offset alone, is a multiple of 4: with an rva_ of 0x1002,
  // offset 4 becomes 6, because 0x1008 is aligned.
  std::size_t align(std::size_t offset) const {
    const std::size_t misalign = (rva_ + offset) % 4;
    return misalign == 0 ? offset : offset + 4 - misalign;
  }

  // The block at `offset` that ends no later than `limit`; nothing when its
  // header or key does not fit.
  std::optional<Block> block(std::size_t offset, std::size_t limit) const {
    if (limit > bytes_.size()) limit = bytes_.size();
    if (offset > limit || limit - offset < sizeof(pe::VersionBlockHeader)) return std::nullopt;
    Block b;
    std::memcpy(&b.header, bytes_.data() + offset, sizeof b.header);
    // A length shorter than the header is refused, which also guarantees that children() moves
    // forward with every block; a length of 0 would otherwise loop forever.
    if (b.header.length < sizeof(pe::VersionBlockHeader)) return std::nullopt;
    b.end = offset + b.header.length < limit ? offset + b.header.length : limit;
    const std::size_t key_start = offset + sizeof(pe::VersionBlockHeader);
    std::size_t key_end = key_start;
    while (key_end + 2 <= b.end && (bytes_[key_end] | bytes_[key_end + 1]) != 0) key_end += 2;
    // The scan also stops when no whole unit is left, so this tells a key that ran into the
    // block's end from one closed by a NUL.
    if (key_end + 2 > b.end) return std::nullopt;
    b.key = utf16le_to_utf8(bytes_.subspan(key_start, key_end - key_start));
    b.value_start = align(key_end + 2);
    // Type 1 marks text, whose length is counted in 16-bit words: a value_length of 5 then takes
    // 10 bytes, but 5 bytes for any other type.
    const std::size_t value_bytes =
        b.header.type == 1 ? std::size_t{b.header.value_length} * 2 : b.header.value_length;
    b.children_start = align(b.value_start + value_bytes);
    return b;
  }

  // Calls `each` for every child block of `parent`.
  template <typename Each>
  void children(const Block& parent, Each each) const {
    std::size_t offset = parent.children_start;
    while (offset < parent.end) {
      const std::optional<Block> child = block(offset, parent.end);
      if (!child) return;
      each(*child);
      // Steps by the stored length, not the clipped end, so a child that claims more than its
      // parent holds is the last one visited.
      offset = align(offset + child->header.length);
    }
  }

  // A String's value: its text up to the first NUL, within value_length
  // words and the resource's bytes.
  std::string text_value(const Block& b) const {
    if (b.value_start >= bytes_.size()) return "";
    std::size_t length = std::size_t{b.header.value_length} * 2;
    // Rounded down to an even count, so that no 16-bit unit is cut in half.
    if (length > bytes_.size() - b.value_start)
      length = (bytes_.size() - b.value_start) & ~std::size_t{1};
    return utf16le_to_utf8(bytes_.subspan(b.value_start, length));
  }

  std::span<const uint8_t> binary_value(const Block& b) const {
    if (b.value_start > b.end) return {};
    std::size_t length = b.header.value_length;
    if (length > b.end - b.value_start) length = b.end - b.value_start;
    return bytes_.subspan(b.value_start, length);
  }

 private:
  std::span<const uint8_t> bytes_;
  uint32_t rva_;
};

std::optional<uint16_t> hex16(std::string_view digits) {
  uint16_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // The whole text must be digits: "04G9" stops at the G and gives nothing, not 4.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

StringTable string_table(const Parser& p, const Block& b) {
  StringTable table;
  table.key = b.key;
  // "040904B0" gives language 0x0409 and code page 0x04B0. A half that is not hexadecimal, or a
  // key of another length, leaves 0 while the strings are still read.
  if (b.key.size() == 8) {
    table.language = hex16(std::string_view(b.key).substr(0, 4)).value_or(0);
    table.code_page = hex16(std::string_view(b.key).substr(4, 4)).value_or(0);
  }
  // Where each name stands, so that a table of thousands of names is read
  // in n log n, not n squared.
  std::map<std::string, std::size_t> index;
  p.children(b, [&](const Block& s) {
    const auto [at, fresh] = index.emplace(s.key, table.strings.size());
    if (fresh) {
      table.strings.emplace_back(s.key, p.text_value(s));
    } else {
      // A repeated name keeps the place of its first appearance and takes the newer value.
      table.strings[at->second].second = p.text_value(s);
    }
  });
  return table;
}

}  // namespace

// The pointer leads into strings, so it holds only until that vector changes.
const std::string* StringTable::find(std::string_view name) const {
  for (const auto& [n, v] : strings) {
    if (n == name) return &v;
  }
  return nullptr;
}

const StringTable* VersionInfo::chosen() const {
  if (tables.empty()) return nullptr;
  if (!translations.empty()) {
    for (const StringTable& t : tables) {
      if (t.language == translations[0].language && t.code_page == translations[0].code_page) {
        return &t;
      }
    }
  }
  for (const StringTable& t : tables) {
    if (t.language == 0x0409 && t.code_page == 0x04B0) return &t;
  }
  return &tables.front();
}

// A name stored with an empty value gives the same result as a missing one; find() on the chosen
// table tells them apart.
std::string VersionInfo::value(std::string_view name) const {
  const StringTable* t = chosen();
  const std::string* v = t ? t->find(name) : nullptr;
  return v ? *v : "";
}

std::optional<VersionInfo> parse_version_info(std::span<const uint8_t> bytes, uint32_t rva) {
  const Parser p(bytes, rva);
  const std::optional<Block> root = p.block(0, bytes.size());
  if (!root || root->key != "VS_VERSION_INFO") return std::nullopt;
  VersionInfo info;
  const std::span<const uint8_t> fixed = p.binary_value(*root);
  if (fixed.size() >= sizeof(pe::FixedFileInfo)) {
    pe::FixedFileInfo f;
    std::memcpy(&f, fixed.data(), sizeof f);
    // Without the expected signature the fixed part stays unset, yet the string tables are still
    // read.
    if (f.signature == pe::kFixedFileInfoSignature) info.fixed = f;
  }
  p.children(*root, [&](const Block& child) {
    if (child.key == "StringFileInfo") {
      p.children(child, [&](const Block& t) { info.tables.push_back(string_table(p, t)); });
    } else if (child.key == "VarFileInfo") {
      p.children(child, [&](const Block& var) {
        if (var.key != "Translation") return;
        const std::span<const uint8_t> pairs = p.binary_value(var);
        // Each pair is two little-endian words, language first: 09 04 B0 04 gives 0x0409 and
        // 0x04B0. Leftover bytes short of a pair are ignored.
        for (std::size_t i = 0; i + 4 <= pairs.size(); i += 4) {
          info.translations.push_back({static_cast<uint16_t>(pairs[i] | pairs[i + 1] << 8),
                                       static_cast<uint16_t>(pairs[i + 2] | pairs[i + 3] << 8)});
        }
      });
    }
  });
  return info;
}

std::string version_quad(uint32_t most, uint32_t least) {
  return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." +
         std::to_string(least >> 16) + "." + std::to_string(least & 0xFFFF);
}

}  // namespace zurin::inspect
