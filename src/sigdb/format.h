// The signature file format ("ZRNL").
//
// A file is a 32-byte header followed by a stream of records. Every integer is
// little-endian and nothing is padded, so record headers and payloads lie at
// any byte offset. Each record is a 6-byte RecordHeader (u16 type, u32 payload
// size) and its payload; the stream ends with an end record, whose header is
// the last thing the loader reads. The header's checksum is crc32_update from
// 0 over every byte after the header, to the end of the file.
//
// A table record's payload is used in place as an array of fixed-size
// entries; its count is size / entry size, rounded down. Entry sizes and field
// offsets are all multiples of 4, so a fresh malloc'd buffer aligns every u32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zurin::sigdb {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kRecordHeaderSize = 6;
inline constexpr char kSignatureMagic[4] = {'Z', 'R', 'N', 'L'};
inline constexpr char kDeltaMagic[4] = {'Z', 'R', 'N', 'D'};

// Header field offsets, shared by signature and delta files.
inline constexpr std::size_t kHeaderMagicOffset = 0;
inline constexpr std::size_t kHeaderVersionOffset = 4;
inline constexpr std::size_t kHeaderBaseVersionOffset = 8;
inline constexpr std::size_t kHeaderChecksumOffset = 16;

// Record types. A type not listed here (18 among them) is skipped.
enum RecordType : uint16_t {
  RECORD_CATEGORIES = 10,
  RECORD_GROUPS = 11,
  RECORD_GROUP_MEMBERSHIP = 12,
  RECORD_VENDORS = 13,
  RECORD_APPS = 14,
  RECORD_APP_DIGESTS = 15,
  RECORD_TRUSTED_VENDORS = 16,
  RECORD_TRUSTED_SUBJECTS = 17,
  RECORD_VERSIONINFO_STRING1 = 19,
  RECORD_VERSIONINFO_STRING3 = 20,
  RECORD_VERSIONINFO_STRING4 = 21,
  RECORD_VERSIONINFO_DIGESTS = 22,
  RECORD_VERSIONINFO_STRING2 = 23,
  RECORD_VERSIONINFO_KEYS = 24,
  RECORD_VERSIONINFO_RULES = 25,
  RECORD_TRUSTED_VENDOR_VERSION = 26,
  RECORD_MARKER = 0x8000,  // a header alone; its size field means nothing
  RECORD_END = 0xFFFF,     // a header alone; closes the stream
};

inline constexpr std::size_t kDigestSize = 16;
inline constexpr std::size_t kKeySize = 20;
inline constexpr std::size_t kNameSize = 64;
inline constexpr std::size_t kLongNameSize = 128;

// 32-byte header at offset 0 of signature and delta files.
struct SignatureFileHeader {
  char magic[4];
  uint32_t version;       // major << 16 | minor
  uint32_t base_version;  // delta files: the version the delta applies to
  uint32_t reserved0;
  uint32_t checksum;  // crc32_update(0, bytes 32..end)
  uint8_t reserved1[12];
};

// Categories, groups, vendors, trusted vendors, string-4 (types 10, 11, 13,
// 16, 21). Names hold a NUL-terminated string of at most 63 characters; the
// loader does not check for the terminator, so readers bound every scan.
struct NamedEntry {
  uint32_t id;
  char name[kNameSize];
};

// Applications (type 14).
struct AppEntry {
  uint32_t id;
  char name[kLongNameSize];
  uint32_t attribute1;
  uint32_t attribute2;
};

// Application digests (type 15, sorted by digest as memcmp orders it) and
// trusted subjects (type 17, MD5 of the subject, unordered).
struct DigestEntry {
  uint8_t digest[kDigestSize];
  uint32_t id;
};

// Version digests (type 22): the same fields as DigestEntry, id first.
struct IdDigestEntry {
  uint32_t id;
  uint8_t digest[kDigestSize];
};

// Version-information strings 1, 2 and 3 (types 19, 23, 20).
struct LongNameEntry {
  uint32_t id;
  char text[kLongNameSize];
};

// Version keys (type 24).
struct KeyEntry {
  uint32_t id;
  uint8_t key[kKeySize];
};

// Version rules (type 25). A string id of 0 matches any string; digest_id and
// key_id must equal the ids found.
struct VersionRule {
  uint32_t app_id;
  uint32_t string1_id;
  uint32_t string3_id;
  uint32_t string4_id;
  uint32_t digest_id;
  uint32_t string2_id;
  uint32_t key_id;
};

// Group-membership record (type 12): group entries of 8 + 4k bytes, back to
// back, with no count of their own: {u32 group id, u32 k, u32 category[k]}.
inline constexpr std::size_t kGroupEntryFixedSize = 8;

static_assert(sizeof(SignatureFileHeader) == kHeaderSize);
static_assert(offsetof(SignatureFileHeader, magic) == kHeaderMagicOffset);
static_assert(offsetof(SignatureFileHeader, version) == kHeaderVersionOffset);
static_assert(offsetof(SignatureFileHeader, base_version) == kHeaderBaseVersionOffset);
static_assert(offsetof(SignatureFileHeader, checksum) == kHeaderChecksumOffset);
static_assert(offsetof(SignatureFileHeader, reserved1) == 20);

static_assert(sizeof(NamedEntry) == 68);
static_assert(offsetof(NamedEntry, name) == 4);

static_assert(sizeof(AppEntry) == 140);
static_assert(offsetof(AppEntry, name) == 4);
static_assert(offsetof(AppEntry, attribute1) == 132);
static_assert(offsetof(AppEntry, attribute2) == 136);

static_assert(sizeof(DigestEntry) == 20);
static_assert(offsetof(DigestEntry, id) == 16);

static_assert(sizeof(IdDigestEntry) == 20);
static_assert(offsetof(IdDigestEntry, digest) == 4);

static_assert(sizeof(LongNameEntry) == 132);
static_assert(offsetof(LongNameEntry, text) == 4);

static_assert(sizeof(KeyEntry) == 24);
static_assert(offsetof(KeyEntry, key) == 4);

static_assert(sizeof(VersionRule) == 28);
static_assert(offsetof(VersionRule, string1_id) == 4);
static_assert(offsetof(VersionRule, string3_id) == 8);
static_assert(offsetof(VersionRule, string4_id) == 12);
static_assert(offsetof(VersionRule, digest_id) == 16);
static_assert(offsetof(VersionRule, string2_id) == 20);
static_assert(offsetof(VersionRule, key_id) == 24);

// Entries are read in place from malloc'd buffers: 4-byte alignment suffices.
static_assert(alignof(NamedEntry) == 4 && alignof(AppEntry) == 4 &&
              alignof(DigestEntry) == 4 && alignof(IdDigestEntry) == 4 &&
              alignof(LongNameEntry) == 4 && alignof(KeyEntry) == 4 &&
              alignof(VersionRule) == 4);

}  // namespace zurin::sigdb
