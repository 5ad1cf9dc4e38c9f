// The headers of a PE file, PE32 or PE32+: what the reader needs of the COFF
// header, the optional header and its data directories, and the section
// table that maps RVAs to file offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "inspect/checked_reader.h"
#include "inspect/pe_format.h"

namespace zurin::inspect {

struct PeHeaders {
  bool pe32_plus = false;
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint16_t subsystem = 0;
  pe::DataDirectory resources{};       // size 0: none
  pe::DataDirectory security{};        // address is a file offset; size 0: none
  uint64_t checksum_offset = 0;        // of the optional header's CheckSum
  uint64_t security_entry_offset = 0;  // of the security directory's entry (where it would be)
  std::vector<pe::SectionHeader> sections;

  bool dll() const { return (characteristics & pe::kDllCharacteristic) != 0; }

  // The file offset of `length` bytes at `rva` when they lie in one
  // section's raw data (the first section that holds the RVA, as the loader
  // takes it when sections overlap), or in the headers before the first
  // section.
  std::optional<uint64_t> file_offset(uint32_t rva, uint32_t length) const;

  uint32_t headers_size = 0;
};

// Reads and checks the headers. Throws PeFault: "not a PE file" when the
// signatures or the optional header's magic are wrong, truncated when a
// header runs past the end.
PeHeaders read_pe_headers(CheckedReader& file);

}  // namespace zurin::inspect
