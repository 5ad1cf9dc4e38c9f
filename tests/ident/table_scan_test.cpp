// Every scan kernel answers exactly as the plain scans do: the first entry
// whose field holds the string as strcmp would say within the field, and
// every rule whose digest and key ids are the wanted ones.
#include "ident/table_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ident/scan_kernels.h"

namespace zurin::ident {
namespace {

const char* scan_kernel_name(ScanKernelId id) {
  switch (id) {
    case ScanKernelId::kPortable: return "portable";
    case ScanKernelId::kSse2: return "sse2";
    case ScanKernelId::kAvx2: return "avx2";
  }
  return "unknown";
}

std::vector<ScanKernelId> available_kernels() {
  std::vector<ScanKernelId> out;
  for (ScanKernelId id : kScanKernelIds) {
    if (scan_kernel_available(id)) out.push_back(id);
  }
  return out;
}

// Fields that equal the text, differ from it at any byte, run on past it,
// stop short of it, or hold no NUL at all.
std::vector<std::string> variants_of(const std::string& text) {
  std::vector<std::string> out = {text, text + "x", "", std::string(200, 'a')};
  if (!text.empty()) out.push_back(text.substr(0, text.size() - 1));
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    out.push_back(changed);
  }
  return out;
}

// Whether a stored name field holds exactly the string `text` of `length`
// bytes (its strlen): the same bytes, then the field's NUL. This is what
// strcmp would answer, without reading the field past its width.
template <std::size_t Width>
bool field_equals(const char (&field)[Width], const char* text, std::size_t length) {
  return length < Width && field[length] == '\0' && std::memcmp(field, text, length) == 0;
}

// The plain scan: field_equals on one entry after another.
template <std::size_t Width>
uint32_t plain_find(const std::vector<unsigned char>& table, std::size_t offset, std::size_t stride,
                    uint32_t count, const std::string& text) {
  for (uint32_t n = 0; n < count; ++n) {
    const auto* field = reinterpret_cast<const char(*)[Width]>(table.data() + offset + n * stride);
    if (field_equals(*field, text.c_str(), text.size())) return n;
  }
  return count;
}

// A table of `fields.size()` entries of `stride` bytes, each with its field
// of `Width` bytes 4 bytes in, at `offset` in an allocation that ends with
// the table (so that a read past the last field is a fault under ASan).
template <std::size_t Width>
void check_text_kernels(std::size_t stride, const std::string& text,
                        const std::vector<std::string>& fields) {
  const auto count = static_cast<uint32_t>(fields.size());
  for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
    std::vector<unsigned char> table(offset + count * stride, 'z');  // no NUL unless stored
    for (uint32_t n = 0; n < count; ++n) {
      unsigned char* field = table.data() + offset + n * stride + 4;
      std::memcpy(field, fields[n].data(), std::min(fields[n].size(), Width));
      if (fields[n].size() < Width) field[fields[n].size()] = '\0';
    }
    const char* first = reinterpret_cast<const char*>(table.data() + offset + 4);
    const uint32_t want = plain_find<Width>(table, offset + 4, stride, count, text);
    for (ScanKernelId id : available_kernels()) {
      EXPECT_EQ(scan_kernels(id).find_text(first, count, stride, Width, TextKey(text.c_str())),
                want)
          << scan_kernel_name(id) << ": text of " << text.size() << " bytes, offset " << offset;
    }
  }
}

TEST(TableScan, TextKernelsAnswerAsThePlainScan) {
  std::mt19937 rng(7);
  // Lengths around every word and vector boundary, up to and past the field.
  for (std::size_t length :
       {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200}) {
    std::string text;
    for (std::size_t n = 0; n < length; ++n) text += static_cast<char>('a' + n % 26);
    std::vector<std::string> fields = variants_of(text);
    std::shuffle(fields.begin(), fields.end(), rng);
    check_text_kernels<sigdb::kLongNameSize>(sizeof(sigdb::LongNameEntry), text, fields);
    check_text_kernels<sigdb::kNameSize>(sizeof(sigdb::NamedEntry), text, fields);
    // Only the last entry may match, and it is the last bytes of the table.
    std::vector<std::string> last_only(fields.size(), text + "y");
    last_only.back() = text;
    check_text_kernels<sigdb::kLongNameSize>(sizeof(sigdb::LongNameEntry), text, last_only);
    check_text_kernels<sigdb::kNameSize>(sizeof(sigdb::NamedEntry), text, last_only);
  }
}

TEST(TableScan, RuleKernelsSelectAsThePlainLoop) {
  std::mt19937 rng(11);
  for (uint32_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u}) {
    for (uint32_t density : {0u, 3u, 50u, 100u}) {  // percent of rules that carry both ids
      // Room to start the table off a 16-byte boundary too (rules are
      // 4-byte aligned, the vectors' loads need no more).
      std::vector<uint32_t> words((count + 1) * 7 + 4);
      auto* bytes = reinterpret_cast<unsigned char*>(words.data());
      for (std::size_t shift : {std::size_t{0}, std::size_t{4}, std::size_t{8}}) {
        auto* rules = reinterpret_cast<sigdb::VersionRule*>(bytes + shift);
        std::vector<int32_t> want;
        for (uint32_t k = 0; k < count; ++k) {
          sigdb::VersionRule r{};
          // Every field may hold the wanted ids too, and the digest or the
          // key alone may match.
          const uint32_t pick = rng() % 100;
          r.app_id = rng() % 3 == 0 ? 5 : 9;
          r.string1_id = rng() % 2 ? 5 : 6;
          r.string3_id = rng() % 2 ? 6 : 0;
          r.string4_id = 5;
          r.string2_id = 6;
          r.digest_id = pick < density || rng() % 4 == 0 ? 5 : 7;
          r.key_id = pick < density || rng() % 4 == 0 ? 6 : 8;
          if (r.digest_id == 5 && r.key_id == 6) want.push_back(static_cast<int32_t>(k));
          std::memcpy(bytes + shift + k * sizeof r, &r, sizeof r);
        }
        for (ScanKernelId id : available_kernels()) {
          CandidateList got;
          ASSERT_TRUE(scan_kernels(id).select_rules(rules, count, 5, 6, got));
          EXPECT_EQ(std::vector<int32_t>(got.begin(), got.end()), want)
              << scan_kernel_name(id) << ": " << count << " rules, " << density << "%";
        }
      }
    }
  }
}

TEST(TableScan, BytesKernelsAnswerAsMaskedCompares) {
  std::mt19937 rng(5);
  for (uint32_t count : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 40u}) {
    for (std::size_t stride : {std::size_t{20}, std::size_t{24}}) {
      for (int round = 0; round < 20; ++round) {
        BytesKey key{};
        for (unsigned char& b : key.bytes) b = static_cast<unsigned char>(rng() % 4);
        for (unsigned char& m : key.mask) m = rng() % 3 == 0 ? 0x00 : 0xFF;
        // Entries of few byte values, so some match; exactly the table's size.
        std::vector<unsigned char> table(count == 0 ? 0 : (count - 1) * stride + 16);
        for (unsigned char& b : table) b = static_cast<unsigned char>(rng() % 4);
        uint32_t want = count;
        for (uint32_t n = 0; n < count && want == count; ++n) {
          bool equal = true;
          for (int b = 0; b < 16; ++b) {
            equal = equal && ((table[n * stride + b] ^ key.bytes[b]) & key.mask[b]) == 0;
          }
          if (equal) want = n;
        }
        for (ScanKernelId id : available_kernels()) {
          EXPECT_EQ(scan_kernels(id).find_bytes(table.data(), count, stride, key), want)
              << scan_kernel_name(id) << ": " << count << " entries";
        }
      }
    }
  }
}

TEST(TableScan, KeyAndDigestScansAnswerAsMemcmp) {
  std::vector<sigdb::KeyEntry> keys(6);
  for (uint32_t n = 0; n < keys.size(); ++n) {
    keys[n].id = n + 1;
    for (uint32_t b = 0; b < sizeof keys[n].key; ++b) keys[n].key[b] = static_cast<uint8_t>(b);
  }
  keys[0].key[0] = 0xFF;   // differs in the first word
  keys[1].key[12] = 0xFF;  // after it
  keys[2].key[19] = 0xFF;  // in the last byte
  uint8_t probe[20];
  for (uint32_t b = 0; b < sizeof probe; ++b) probe[b] = static_cast<uint8_t>(b);
  for (uint32_t key_len = 0; key_len <= 20; ++key_len) {
    const sigdb::KeyEntry* want = nullptr;
    for (const sigdb::KeyEntry& e : keys) {
      if (std::memcmp(e.key, probe, key_len) == 0) {
        want = &e;
        break;
      }
    }
    EXPECT_EQ(find_key(keys.data(), 6, key_len == 0 ? nullptr : probe, key_len), want) << key_len;
  }
  EXPECT_EQ(find_key(keys.data(), 0, nullptr, 0), nullptr);

  uint8_t wanted[16];
  for (int n = 0; n < 16; ++n) wanted[n] = static_cast<uint8_t>(n * 17);
  for (int at = -1; at < 16; ++at) {
    sigdb::IdDigestEntry e{};
    std::memcpy(e.digest, wanted, sizeof wanted);
    if (at >= 0) e.digest[at] ^= 0x80;
    EXPECT_EQ(find_digest(&e, 1, wanted) != nullptr, at < 0) << at;
  }
}

}  // namespace
}  // namespace zurin::ident
