// The fixed layouts of a PE file that the reader uses, as they lie in the
// file: little-endian, packed, at the offsets the static_asserts state. Each
// is filled by copying its bytes from the file (CheckedReader::get), never by
// pointing into a buffer, so alignment does not matter.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the PE layouts are copied from the file as they stand");

namespace zurin::inspect::pe {

inline constexpr uint16_t kDosMagic = 0x5A4D;           // "MZ"
inline constexpr uint32_t kPeSignature = 0x00004550;    // "PE\0\0"
inline constexpr uint16_t kOptionalMagic32 = 0x10B;     // PE32
inline constexpr uint16_t kOptionalMagic64 = 0x20B;     // PE32+
inline constexpr uint16_t kDllCharacteristic = 0x2000;  // IMAGE_FILE_DLL
inline constexpr uint32_t kResourceDirectory = 2;       // data-directory indices
inline constexpr uint32_t kSecurityDirectory = 4;
inline constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

#pragma pack(push, 1)

struct DosHeader {
  uint16_t magic;
  uint8_t unused[58];
  uint32_t pe_offset;  // e_lfanew: where "PE\0\0" stands
};
static_assert(sizeof(DosHeader) == 64 && offsetof(DosHeader, pe_offset) == 60);

struct CoffHeader {
  uint16_t machine;
  uint16_t section_count;
  uint32_t time_date_stamp;
  uint32_t symbol_table_offset;
  uint32_t symbol_count;
  uint16_t optional_header_size;
  uint16_t characteristics;
};
static_assert(sizeof(CoffHeader) == 20 && offsetof(CoffHeader, optional_header_size) == 16);

// The part of the optional header that PE32 and PE32+ share up to the field
// where they part: the image base is 4 bytes in one and 8 in the other.
struct OptionalHeaderStart {
  uint16_t magic;
  uint8_t linker_major, linker_minor;
  uint32_t code_size, initialized_size, uninitialized_size;
  uint32_t entry_point, code_base;
};
static_assert(sizeof(OptionalHeaderStart) == 24);

struct OptionalHeader32 {
  OptionalHeaderStart start;
  uint32_t data_base;
  uint32_t image_base;
  uint32_t section_alignment, file_alignment;
  uint16_t os_major, os_minor, image_major, image_minor, subsystem_major, subsystem_minor;
  uint32_t win32_version, image_size, headers_size, checksum;
  uint16_t subsystem, dll_characteristics;
  uint32_t stack_reserve, stack_commit, heap_reserve, heap_commit;
  uint32_t loader_flags;
  uint32_t directory_count;  // NumberOfRvaAndSizes: the data directories that follow
};
static_assert(sizeof(OptionalHeader32) == 96 && offsetof(OptionalHeader32, checksum) == 64 &&
              offsetof(OptionalHeader32, subsystem) == 68);

struct OptionalHeader64 {
  OptionalHeaderStart start;
  uint64_t image_base;
  uint32_t section_alignment, file_alignment;
  uint16_t os_major, os_minor, image_major, image_minor, subsystem_major, subsystem_minor;
  uint32_t win32_version, image_size, headers_size, checksum;
  uint16_t subsystem, dll_characteristics;
  uint64_t stack_reserve, stack_commit, heap_reserve, heap_commit;
  uint32_t loader_flags;
  uint32_t directory_count;
};
static_assert(sizeof(OptionalHeader64) == 112 && offsetof(OptionalHeader64, checksum) == 64 &&
              offsetof(OptionalHeader64, subsystem) == 68);

// A data directory: an RVA and a size; for the security directory the
// "RVA" is a file offset.
struct DataDirectory {
  uint32_t address;
  uint32_t size;
};
static_assert(sizeof(DataDirectory) == 8);

struct SectionHeader {
  char name[8];
  uint32_t virtual_size;
  uint32_t virtual_address;
  uint32_t raw_size;
  uint32_t raw_offset;
  uint32_t relocations_offset, line_numbers_offset;
  uint16_t relocation_count, line_number_count;
  uint32_t characteristics;
};
static_assert(sizeof(SectionHeader) == 40 && offsetof(SectionHeader, raw_offset) == 20);

// A resource directory; its named entries come first, then its id entries.
struct ResourceDirectory {
  uint32_t characteristics, time_date_stamp;
  uint16_t major, minor;
  uint16_t named_count;
  uint16_t id_count;
};
static_assert(sizeof(ResourceDirectory) == 16 && offsetof(ResourceDirectory, named_count) == 12);

inline constexpr uint32_t kResourceHighBit = 0x80000000u;

struct ResourceDirectoryEntry {
  uint32_t name;    // an id, or (high bit set) the offset of a name string
  uint32_t target;  // high bit set: a subdirectory; clear: a data entry (offsets in the section)
};
static_assert(sizeof(ResourceDirectoryEntry) == 8);

struct ResourceDataEntry {
  uint32_t data_rva;  // an RVA, unlike the directory offsets
  uint32_t size;
  uint32_t code_page, reserved;
};
static_assert(sizeof(ResourceDataEntry) == 16);

// The header of every block of a version resource (VS_VERSIONINFO,
// StringFileInfo, StringTable, String, VarFileInfo, Var); a NUL-terminated
// UTF-16 key follows, then padding to 4 bytes, the value, padding, children.
struct VersionBlockHeader {
  uint16_t length;        // the whole block with its children, in bytes
  uint16_t value_length;  // in 16-bit words for text values, in bytes for binary ones
  uint16_t type;          // 1 text, 0 binary
};
static_assert(sizeof(VersionBlockHeader) == 6);

struct FixedFileInfo {
  uint32_t signature;
  uint32_t struct_version;
  uint32_t file_version_ms, file_version_ls;
  uint32_t product_version_ms, product_version_ls;
  uint32_t file_flags_mask, file_flags;
  uint32_t file_os, file_type, file_subtype;
  uint32_t file_date_ms, file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 52 && offsetof(FixedFileInfo, file_type) == 36);

// WIN_CERTIFICATE: the header of each entry of the certificate table.
struct WinCertificate {
  uint32_t length;  // with this header
  uint16_t revision;
  uint16_t certificate_type;
};
static_assert(sizeof(WinCertificate) == 8);

#pragma pack(pop)

// Where the data directories start in each form of optional header.
inline constexpr uint64_t kDirectoriesOffset32 = sizeof(OptionalHeader32);
inline constexpr uint64_t kDirectoriesOffset64 = sizeof(OptionalHeader64);
inline constexpr uint64_t kChecksumOffset = offsetof(OptionalHeader32, checksum);

}  // namespace zurin::inspect::pe
