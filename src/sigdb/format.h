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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zurin::sigdb {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kRecordHeaderSize = 6;
inline constexpr std::size_t kMagicSize = 4;
inline constexpr char kSignatureMagic[kMagicSize] = {'Z', 'R', 'N', 'L'};
inline constexpr char kDeltaMagic[kMagicSize] = {'Z', 'R', 'N', 'D'};

// Header field offsets, shared by signature and delta files.
inline constexpr std::size_t kHeaderMagicOffset = 0;
inline constexpr std::size_t kHeaderVersionOffset = 4;
inline constexpr std::size_t kHeaderBaseVersionOffset = 8;
inline constexpr std::size_t kHeaderChecksumOffset = 16;

// Record types. The ones that carry data are described in kRecords below; a
// type not listed here (18 among them) is skipped.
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

// The size field of a RecordHeader, after its u16 type.
inline constexpr std::size_t kRecordSizeOffset = 2;

// 32-byte header at offset 0 of signature and delta files.
struct SignatureFileHeader {
  char magic[kMagicSize];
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
  // The two attributes, handed out as stored: by the producer's rules a
  // category id and a vendor id.
  uint32_t category;
  uint32_t vendor;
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
inline constexpr std::size_t kGroupEntryCountOffset = 4;
inline constexpr std::size_t kGroupEntryCategorySize = 4;

// Trusted-vendor version record (type 26): a version word, then bytes that
// nothing reads.
inline constexpr std::size_t kTrustedVendorVersionSize = 4;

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
static_assert(offsetof(AppEntry, category) == 132);
static_assert(offsetof(AppEntry, vendor) == 136);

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
static_assert(alignof(NamedEntry) == 4 && alignof(AppEntry) == 4 && alignof(DigestEntry) == 4 &&
              alignof(IdDigestEntry) == 4 && alignof(LongNameEntry) == 4 &&
              alignof(KeyEntry) == 4 && alignof(VersionRule) == 4);

// The record types that carry data, in one table: every reader, writer,
// name and count of a record type is derived from it.
//
// A table record is an array of `Entry` with a count; the two records of
// bytes (12, 26) have Entry uint8_t, so their "count" is their length. The
// text size and offset are those of the entry's name or text field (64 or 128
// bytes at offset 4; 0 and 0 for none), taken from the entry's layout.
struct RecordKind {
  uint16_t type;
  uint32_t entry_size;
  uint32_t text_size;
  uint32_t text_offset;
  bool counted;            // a table of entries; false: a record of bytes
  bool unique_ids;         // the entry's id names it, so no two entries share one
  bool looked_up_by_text;  // identification compares the texts (strings 1 to 4)
  const char* key;         // identifier, e.g. in JSON: "app_digests"
  const char* name;        // display name: "application digests"
  const char* noun;        // one entry, in messages: "application digest"
  const char* holds;       // what a version-information string is; "" otherwise
  const char* directive;   // the source line that adds to it
};

namespace detail {
template <typename Entry>
constexpr uint32_t text_size_of() {
  if constexpr (requires { sizeof(Entry::name); }) {
    return sizeof(Entry::name);
  } else if constexpr (requires { sizeof(Entry::text); }) {
    return sizeof(Entry::text);
  } else {
    return 0;
  }
}
template <typename Entry>
constexpr uint32_t text_offset_of() {
  if constexpr (requires { sizeof(Entry::name); }) {
    return offsetof(Entry, name);
  } else if constexpr (requires { sizeof(Entry::text); }) {
    return offsetof(Entry, text);
  } else {
    return 0;
  }
}
}  // namespace detail

enum class Ids : bool { shared, unique };
enum class Lookup : bool { by_id, by_text };

template <typename Entry>
struct Record {
  using entry = Entry;
  RecordKind kind;

  constexpr Record(uint16_t type, Ids ids, const char* key, const char* name, const char* noun,
                   const char* directive, const char* holds = "", Lookup lookup = Lookup::by_id)
      : kind{type,
             sizeof(Entry),
             detail::text_size_of<Entry>(),
             detail::text_offset_of<Entry>(),
             !std::is_same_v<Entry, uint8_t>,
             ids == Ids::unique,
             lookup == Lookup::by_text,
             key,
             name,
             noun,
             holds,
             directive} {}
};

// In the order of the catalogue, as sources and listings show it: the
// version-information strings by their number. Files store the records in
// ascending type (kFileOrder).
//
//   Record<entry>(type, ids, key, display name, noun, directive[, holds, lookup])
inline constexpr std::tuple kRecords{
    Record<NamedEntry>(RECORD_CATEGORIES, Ids::unique, "categories", "categories", "category",
                       "category"),
    Record<NamedEntry>(RECORD_GROUPS, Ids::unique, "groups", "groups", "group", "group"),
    Record<uint8_t>(RECORD_GROUP_MEMBERSHIP, Ids::shared, "group_membership", "group membership",
                    "group entry", "member"),
    Record<NamedEntry>(RECORD_VENDORS, Ids::unique, "vendors", "vendors", "vendor", "vendor"),
    Record<AppEntry>(RECORD_APPS, Ids::unique, "apps", "applications", "application", "app"),
    Record<DigestEntry>(RECORD_APP_DIGESTS, Ids::shared, "app_digests", "application digests",
                        "application digest", "app-digest"),
    Record<NamedEntry>(RECORD_TRUSTED_VENDORS, Ids::unique, "trusted_vendors", "trusted vendors",
                       "trusted vendor", "trusted-vendor"),
    Record<DigestEntry>(RECORD_TRUSTED_SUBJECTS, Ids::shared, "trusted_subjects",
                        "trusted subjects", "trusted subject", "trusted-subject"),
    Record<LongNameEntry>(RECORD_VERSIONINFO_STRING1, Ids::unique, "string1", "string-1",
                          "string-1", "string1", "product", Lookup::by_text),
    Record<LongNameEntry>(RECORD_VERSIONINFO_STRING2, Ids::unique, "string2", "string-2",
                          "string-2", "string2", "company", Lookup::by_text),
    Record<LongNameEntry>(RECORD_VERSIONINFO_STRING3, Ids::unique, "string3", "string-3",
                          "string-3", "string3", "file name", Lookup::by_text),
    Record<NamedEntry>(RECORD_VERSIONINFO_STRING4, Ids::unique, "string4", "string-4", "string-4",
                       "string4", "file version", Lookup::by_text),
    Record<IdDigestEntry>(RECORD_VERSIONINFO_DIGESTS, Ids::unique, "version_digests",
                          "version digests", "version digest", "version-digest"),
    Record<KeyEntry>(RECORD_VERSIONINFO_KEYS, Ids::unique, "version_keys", "version keys",
                     "version key", "version-key"),
    Record<VersionRule>(RECORD_VERSIONINFO_RULES, Ids::shared, "version_rules", "version rules",
                        "rule", "rule"),
    Record<uint8_t>(RECORD_TRUSTED_VENDOR_VERSION, Ids::shared, "trusted_vendor_version",
                    "trusted-vendor version", "trusted-vendor version", "trusted-vendor-version"),
};

inline constexpr std::size_t kRecordCount = std::tuple_size_v<decltype(kRecords)>;

inline constexpr std::array<RecordKind, kRecordCount> kRecordKinds = std::apply(
    [](const auto&... record) { return std::array<RecordKind, kRecordCount>{record.kind...}; },
    kRecords);

// The entry type of the I-th record of kRecords.
template <std::size_t I>
using RecordEntry =
    typename std::tuple_element_t<I, std::remove_const_t<decltype(kRecords)>>::entry;

// The index in kRecords of a record type; kRecordCount for a type that is
// not there (a marker, the end record, a skipped type).
constexpr std::size_t record_index(uint16_t type) {
  for (std::size_t i = 0; i < kRecordCount; ++i) {
    if (kRecordKinds[i].type == type) return i;
  }
  return kRecordCount;
}

// The entry type and the kind of a record type.
template <uint16_t Type>
using EntryOf = RecordEntry<record_index(Type)>;
template <uint16_t Type>
inline constexpr const RecordKind& kind_of = kRecordKinds[record_index(Type)];

// Null for a type that is not in the table.
constexpr const RecordKind* record_kind(uint16_t type) {
  const std::size_t i = record_index(type);
  return i < kRecordCount ? &kRecordKinds[i] : nullptr;
}

// The indices of kRecords in ascending record type: the order in which
// files store the records.
inline constexpr std::array<std::size_t, kRecordCount> kFileOrder = [] {
  std::array<std::size_t, kRecordCount> order{};
  for (std::size_t i = 0; i < kRecordCount; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
    return kRecordKinds[a].type < kRecordKinds[b].type;
  });
  return order;
}();

// f.template operator()<I>() for each record of kRecords, in table order.
template <typename F>
constexpr void for_each_record(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (f.template operator()<I>(), ...); }
  (std::make_index_sequence<kRecordCount>{});
}

// The same in the order of a file.
template <typename F>
constexpr void for_each_record_in_file_order(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f.template operator()<kFileOrder[I]>(), ...);
  }
  (std::make_index_sequence<kRecordCount>{});
}

// f.template operator()<I>() for each record in table order until one
// returns true; whether one did.
template <typename F>
constexpr bool for_each_record_until(F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f.template operator()<I>() || ...);
  }
  (std::make_index_sequence<kRecordCount>{});
}

// Calls f.template operator()<I>() for the record of kRecords whose type is
// `type`; false, without a call, for a type the table does not hold.
template <typename F>
constexpr bool visit_record(uint16_t type, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((kRecordKinds[I].type == type && (f.template operator()<I>(), true)) || ...);
  }
  (std::make_index_sequence<kRecordCount>{});
}

// The table or record a type holds, e.g. "applications", "version rules",
// "marker", "end"; "unknown" for a type the loader skips.
constexpr const char* record_type_name(uint16_t type) {
  if (type == RECORD_MARKER) return "marker";
  if (type == RECORD_END) return "end";
  const RecordKind* kind = record_kind(type);
  return kind ? kind->name : "unknown";
}

static_assert(kind_of<RECORD_APPS>.text_size == kLongNameSize);
static_assert(kind_of<RECORD_APPS>.text_offset == offsetof(AppEntry, name));
static_assert(kind_of<RECORD_VERSIONINFO_STRING1>.text_offset == offsetof(LongNameEntry, text));
static_assert(kind_of<RECORD_VERSIONINFO_RULES>.text_size == 0);
static_assert(kind_of<RECORD_VERSIONINFO_STRING4>.text_size == kNameSize);
static_assert(kind_of<RECORD_VERSIONINFO_STRING2>.text_size == kLongNameSize);
static_assert(kind_of<RECORD_GROUP_MEMBERSHIP>.entry_size == 1);
static_assert(kRecordKinds[kFileOrder.front()].type == RECORD_CATEGORIES &&
              kRecordKinds[kFileOrder.back()].type == RECORD_TRUSTED_VENDOR_VERSION);
static_assert([] {
  for (std::size_t i = 0; i < kRecordCount; ++i) {
    if (record_index(kRecordKinds[i].type) != i) return false;  // each type once
  }
  return true;
}());

}  // namespace zurin::sigdb
