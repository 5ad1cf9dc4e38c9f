// Hostile variants of one real program, as one table: each names a change
// and the one reason the reader must give (or none, where the reader must
// still read the version information). Every variant is still hashed whole.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fixture_files.h"
#include "inspect/checked_reader.h"
#include "inspect/pe_fault.h"
#include "inspect/pe_headers.h"
#include "inspect/pe_reader.h"
#include "inspect/resource_tree.h"

namespace {

using namespace zurin::inspect;
using Bytes = std::vector<uint8_t>;

// Where the structures of the unchanged program lie.
struct Landmarks {
  // Read as four bytes from offset 60 of the DOS header, hence 32 bits wide; the other positions
  // here are file offsets built up from it.
  uint32_t pe_offset = 0;
  // The rsrc_section offset is that of the .rsrc section's header in the section table, not of its
  // data, and stays 0 when no section has that name.
  uint64_t coff = 0, optional = 0, sections = 0, rsrc_section = 0;
  // Subdirectory offsets stored in the resource tree count from this position, so a change adds it
  // to turn one into a file offset.
  uint64_t resource_root = 0;
  uint64_t version_data = 0;
  uint64_t version_end = 0;  // the last byte the reader needs, plus one
  uint32_t resource_rva = 0;
};

// Fixed offsets give the headers; the reader's own functions give the resources. Meant for the
// unchanged program alone: the optionals are dereferenced directly, so the file must have a
// resource directory inside a section and a version resource.
Landmarks find_landmarks(const Bytes& bytes) {
  Landmarks l;
  std::memcpy(&l.pe_offset, bytes.data() + 60, 4);
  l.coff = l.pe_offset + 4;
  l.optional = l.coff + sizeof(pe::CoffHeader);
  uint16_t optional_size = 0;
  // Offset 16 of the COFF header holds the optional header's size. The section table starts right
  // after that many bytes, so its position is computed from the field rather than assumed.
  std::memcpy(&optional_size, bytes.data() + l.coff + 16, 2);
  l.sections = l.optional + optional_size;
  MemorySource source(bytes);
  std::vector<uint8_t> window;
  CheckedReader file(source, window);
  const PeHeaders h = read_pe_headers(file);
  l.resource_rva = h.resources.address;
  l.resource_root = *h.file_offset(h.resources.address, 16);
  for (std::size_t i = 0; i < h.sections.size(); ++i) {
    // A section name fills up to eight bytes and need not end in a zero, so the comparison is
    // bounded at 8.
    if (std::strncmp(h.sections[i].name, ".rsrc", 8) == 0) {
      l.rsrc_section = l.sections + i * sizeof(pe::SectionHeader);
    }
  }
  const ResourceData version = *find_version_resource(file, h);
  l.version_data = version.offset;
  l.version_end = version.offset + version.size;
  return l;
}

// Copied with memcpy because the offsets need not be aligned. There is no bounds check: the caller
// gives an offset whose bytes all lie inside the buffer.
void put16(Bytes& b, uint64_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(Bytes& b, uint64_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
uint32_t get32(const Bytes& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The root's RT_VERSION entry's subdirectory (offset from the root).
uint64_t version_type_directory(const Bytes& b, const Landmarks& l) {
  uint16_t named = 0, ids = 0;
  std::memcpy(&named, b.data() + l.resource_root + 12, 2);
  std::memcpy(&ids, b.data() + l.resource_root + 14, 2);
  // Named entries come before the id entries in a resource directory, so the search by id starts
  // at index `named`.
  for (uint32_t i = named; i < uint32_t{named} + ids; ++i) {
    const uint64_t entry = l.resource_root + 16 + 8 * i;
    // Type id 16 is RT_VERSION. The top bit of the entry's second word marks a subdirectory, and
    // masking it off leaves the offset from the root.
    if (get32(b, entry) == 16) return get32(b, entry + 4) & 0x7FFFFFFFu;
  }
  ADD_FAILURE() << "no RT_VERSION entry";
  return 0;
}

// One row of the table: `change` edits a fresh copy of the program in place, using landmarks taken
// from the original, and `reason` selects which checks the test makes on the result.
struct Case {
  std::string what;
  std::function<void(Bytes&, const Landmarks&)> change;
  // "": read, with its version information; "no version": read, without
  // it; "not an executable": passed over; a trailing * matches any ending.
  std::string reason;
};

// `size` is the unchanged program's length, the offset expected when a header is altered to point
// past the end without the file being cut.
std::vector<Case> cases(const Landmarks& l, uint64_t size) {
  // The position is captured by value, since the returned lambda runs long after this call has
  // ended.
  const auto cut = [](uint64_t at) { return [at](Bytes& b, const Landmarks&) { b.resize(at); }; };
  // A truncation names the offset where the file ends, not where the failing read began. 65535
  // section headers of 40 bytes would take 2621400 bytes, yet the offset expected is the file's
  // own size.
  const auto at = [](uint64_t n) { return "truncated at offset " + std::to_string(n); };
  std::vector<Case> out = {
      {"empty", cut(0), "not an executable"},
      {"one byte", cut(1), "not an executable"},
      {"cut in the DOS header", cut(40), at(40)},
      {"cut before the PE signature", cut(l.pe_offset + 2), at(l.pe_offset + 2)},
      {"cut in the COFF header", cut(l.coff + 10), at(l.coff + 10)},
      {"cut in the optional header", cut(l.optional + 30), at(l.optional + 30)},
      {"cut in the data directories", cut(l.optional + 112 + 20), at(l.optional + 112 + 20)},
      {"cut in the section table", cut(l.sections + 50), at(l.sections + 50)},
      {"cut in the resource directory", cut(l.resource_root + 8), at(l.resource_root + 8)},
      {"cut in the version resource", cut(l.version_data + 100), at(l.version_data + 100)},
      {"no PE signature", [](Bytes& b, const Landmarks& m) { b[m.pe_offset] = 'X'; },
       "not a PE file"},
      {"PE offset past the end", [](Bytes& b, const Landmarks&) { put32(b, 60, 0xFFFFFFF0u); },
       at(size)},
      {"unknown optional-header magic",
       [](Bytes& b, const Landmarks& m) { put16(b, m.optional, 0x999); }, "not a PE file"},
      {"optional header too small for its magic",
       [](Bytes& b, const Landmarks& m) { put16(b, m.coff + 16, 100); }, "not a PE file"},
      {"65535 sections", [](Bytes& b, const Landmarks& m) { put16(b, m.coff + 2, 0xFFFF); },
       at(size)},
      {"a resource loop",
       [](Bytes& b, const Landmarks& m) {
         // A file offset here, because it is used just to locate the bytes to patch.
         const uint64_t type_dir = m.resource_root + version_type_directory(b, m);
         // Skips the 16-byte directory header and the entry's 4-byte id. The value has the
         // subdirectory bit set and an offset of 0, which is the root.
         put32(b, type_dir + 16 + 4, 0x80000000u);  // its first entry: back to the root
       },
       "resource directory loops"},
      {"a directory that is its own child",
       [](Bytes& b, const Landmarks& m) {
         // Kept relative to the root, unlike in the case above, because the same number is also
         // written into the entry as its target.
         const uint32_t type_dir = static_cast<uint32_t>(version_type_directory(b, m));
         put32(b, m.resource_root + type_dir + 16 + 4, 0x80000000u | type_dir);
       },
       "resource directory loops"},
      {"huge entry counts in the root",
       [](Bytes& b, const Landmarks& m) {
         // Together the two counts claim 131070 entries of 8 bytes, 1048560 bytes in all. The RVA
         // in the reason depends on the program, so the expected text ends in a star.
         put16(b, m.resource_root + 12, 0xFFFF);
         put16(b, m.resource_root + 14, 0xFFFF);
       },
       "resource at RVA *"},
      {"resource directory outside every section",
       [](Bytes& b, const Landmarks& m) { put32(b, m.optional + 112 + 2 * 8, 0x7FFF0000u); },
       "resource at RVA 0x7fff0000 lies outside the file's sections"},
      {"the .rsrc header copied over the one before it: overlapping sections",
       [](Bytes& b, const Landmarks& m) {
         // Both headers now describe the same range and the same raw data, so the lookup gives the
         // same bytes whichever one matches. This needs .rsrc not to be the first section, or the
         // copy would land before the table.
         std::memcpy(b.data() + m.rsrc_section - 40, b.data() + m.rsrc_section, 40);
       },
       ""},
      // A section whose virtual size runs exactly up to .rsrc holds none
      // of it: the resources are read from .rsrc.
      {"the section before .rsrc ends exactly where .rsrc starts",
       [](Bytes& b, const Landmarks& m) {
         const uint64_t before = m.rsrc_section - sizeof(pe::SectionHeader);
         // Offset 8 of a section header is the virtual size and 12 the virtual address. With
         // sections at 0x5000 and 0x6000 the size becomes 0x1000, covering 0x5000 to 0x5FFF; a
         // lookup that counted the end as inside would place RVA 0x6000 in the wrong section.
         put32(b, before + 8, get32(b, m.rsrc_section + 12) - get32(b, before + 12));
       },
       ""},
      // The root counts its id entries up to RT_VERSION's but not it: the
      // entry after the last counted one is not read.
      {"RT_VERSION one entry past the root's count",
       [](Bytes& b, const Landmarks& m) {
         uint16_t named = 0, ids = 0;
         std::memcpy(&named, b.data() + m.resource_root + 12, 2);
         std::memcpy(&ids, b.data() + m.resource_root + 14, 2);
         for (uint16_t i = 0; i < ids; ++i) {
           if (get32(b, m.resource_root + 16 + 8 * (uint64_t{named} + i)) == 16) {
             // If RT_VERSION is the third id entry, i is 2 and the count becomes 2, leaving the
             // entry's bytes in place just past the counted ones. The loop keeps running on the
             // count it read beforehand.
             put16(b, m.resource_root + 14, i);
           }
         }
       },
       "no version"},
      {"VS_VERSIONINFO claims 65535 bytes",
       [](Bytes& b, const Landmarks& m) { put16(b, m.version_data, 0xFFFF); }, ""},
      {"VS_VERSIONINFO claims 0 bytes",
       [](Bytes& b, const Landmarks& m) { put16(b, m.version_data, 0); }, "no version"},
  };
  return out;
}

TEST(HostileFiles, EachGivesItsOneReason) {
  ZURIN_NEED_PE_FIXTURES();
  const Bytes original = fixture_bytes("browser64.exe");
  ASSERT_FALSE(original.empty());
  const Landmarks landmarks = find_landmarks(original);
  for (const Case& c : cases(landmarks, original.size())) {
    Bytes bytes = original;
    // Each change gets its own copy, so the landmarks still hold and no change builds on an
    // earlier one.
    c.change(bytes, landmarks);
    MemorySource source(bytes);
    const FileReport r = PeReader().read(source, {});
    // Checked before the reasons are told apart: a file that is cut, malformed or not an
    // executable must still be hashed.
    EXPECT_TRUE(r.hashed) << c.what;
    if (c.reason == "not an executable") {
      EXPECT_FALSE(r.executable) << c.what;
      EXPECT_EQ(r.fault, "") << c.what;
    } else if (c.reason.ends_with('*')) {
      // The star is dropped and the rest compared as a prefix. The special words and this form are
      // tested before the exact comparison at the end, which would otherwise take them literally.
      EXPECT_TRUE(r.fault.starts_with(c.reason.substr(0, c.reason.size() - 1)))
          << c.what << ": " << r.fault;
    } else if (c.reason == "no version") {
      EXPECT_EQ(r.fault, "") << c.what;
      EXPECT_FALSE(r.version.has_value()) << c.what;
    } else if (c.reason.empty()) {
      EXPECT_EQ(r.fault, "") << c.what;
      ASSERT_TRUE(r.version.has_value()) << c.what;
      // Comparing a known string shows that the resource was read from the right place, which the
      // mere presence of version information would not.
      EXPECT_EQ(r.version->value("CompanyName"), "Blauflosse GmbH") << c.what;
    } else {
      EXPECT_EQ(r.fault, c.reason) << c.what;
    }
  }
}

// A file cut to n bytes must report offset n for as long as the reader still needs a byte beyond
// n. From version_end on, the missing tail must make no difference to the version information.
TEST(HostileFiles, EveryCutBeforeTheLastByteReadIsATruncation) {
  ZURIN_NEED_PE_FIXTURES();
  const Bytes original = fixture_bytes("browser64.exe");
  const Landmarks l = find_landmarks(original);
  // Each structure's first and last byte, and a stride through the rest.
  std::vector<uint64_t> cuts = {0,
                                1,
                                2,
                                63,
                                64,
                                l.pe_offset,
                                l.pe_offset + 4,
                                l.coff + 20,
                                l.optional + 2,
                                l.sections,
                                l.resource_root,
                                l.resource_root + 16,
                                l.version_data,
                                l.version_end - 1,
                                l.version_end};
  // An odd stride makes the cuts fall at changing alignments, so they also land in the middle of
  // fields. Repeating a position from the list above does no harm.
  for (uint64_t at = 2; at < l.version_end; at += 97) cuts.push_back(at);
  for (uint64_t cut : cuts) {
    Bytes bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
    MemorySource source(bytes);
    const FileReport r = PeReader().read(source, {});
    // Fewer than two bytes cannot hold the "MZ" mark, so such a file is passed over instead of
    // being called truncated.
    if (cut < 2) {
      EXPECT_FALSE(r.executable) << cut;
    } else if (cut < l.version_end) {
      EXPECT_EQ(r.fault, "truncated at offset " + std::to_string(cut)) << cut;
    } else {
      EXPECT_EQ(r.fault, "") << cut;
      EXPECT_TRUE(r.version.has_value()) << cut;
    }
  }
}

TEST(HostileFiles, VersionBlocksThatLieAreReadWithinTheResource) {
  // A VS_VERSIONINFO whose children claim more than there is, and a
  // String whose value length runs past the end: read as far as the bytes go.
  Bytes b;
  const auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Writes the key as UTF-16 with its terminator, then pads to 4 bytes counted from the start of
  // the buffer. After the 6-byte block header, "VS_VERSION_INFO" takes 32 bytes, reaching 38, and
  // the padding brings it to 40.
  const auto key = [&](const char* k) {
    for (const char* p = k; *p; ++p) u16(static_cast<uint16_t>(*p));
    u16(0);
    while (b.size() % 4) b.push_back(0);
  };
  // The three words are the block's length, value length and type. A value length of 0 means no
  // fixed information follows, which is why `fixed` must be empty below.
  u16(0xFFFF), u16(0), u16(0), key("VS_VERSION_INFO");
  u16(0xFFFF), u16(0), u16(1), key("StringFileInfo");
  u16(0xFFFF), u16(0), u16(1), key("040904B0");
  // The value claims 0x7FFF characters, but four follow and no terminator, so the text has to end
  // where the buffer does.
  u16(0xFFFF), u16(0x7FFF), u16(1), key("ProductName");
  for (const char* p = "Blue"; *p; ++p) u16(static_cast<uint16_t>(*p));
  const std::optional<VersionInfo> info = parse_version_info(b, 0);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->fixed.has_value());
  EXPECT_EQ(info->value("ProductName"), "Blue");
}

}  // namespace
