/*
 * Walks a chain of headers in which each gives the place of the next: the DOS header points to the
 * signature, and the COFF header's optional_header_size leads past the data directories to the
 * section table. Offsets are summed in 64 bits, so a large 32-bit field cannot wrap round to the
 * start of the file. The filled PeHeaders then turns RVAs into file offsets from its section list
 * and headers_size.
 */
#include "inspect/pe_headers.h"

#include <algorithm>

#include "inspect/pe_fault.h"

namespace zurin::inspect {
namespace {

template <typename Optional>
void take_optional_header(const Optional& h, PeHeaders& out) {
  out.subsystem = h.subsystem;
  out.headers_size = h.headers_size;
}

}  // namespace

PeHeaders read_pe_headers(CheckedReader& file) {
  // The size test makes an empty or one-byte file "not a PE file"; get() alone would call it
  // truncated.
  if (file.size() < 2 || file.get<uint16_t>(0) != pe::kDosMagic) throw PeFault::not_pe();
  const auto dos = file.get<pe::DosHeader>(0);
  const uint64_t pe_offset = dos.pe_offset;
  if (file.get<uint32_t>(pe_offset) != pe::kPeSignature) throw PeFault::not_pe();
  const uint64_t coff_offset = pe_offset + 4;
  const auto coff = file.get<pe::CoffHeader>(coff_offset);
  const uint64_t optional_offset = coff_offset + sizeof(pe::CoffHeader);

  PeHeaders out;
  out.machine = coff.machine;
  out.characteristics = coff.characteristics;
  if (coff.optional_header_size < sizeof(pe::OptionalHeaderStart)) throw PeFault::not_pe();
  const uint16_t magic = file.get<uint16_t>(optional_offset);
  uint64_t directories_offset = 0;
  uint32_t directory_count = 0;
  if (magic == pe::kOptionalMagic32) {
    if (coff.optional_header_size < sizeof(pe::OptionalHeader32)) throw PeFault::not_pe();
    const auto h = file.get<pe::OptionalHeader32>(optional_offset);
    take_optional_header(h, out);
    directories_offset = optional_offset + pe::kDirectoriesOffset32;
    directory_count = h.directory_count;
  } else if (magic == pe::kOptionalMagic64) {
    if (coff.optional_header_size < sizeof(pe::OptionalHeader64)) throw PeFault::not_pe();
    const auto h = file.get<pe::OptionalHeader64>(optional_offset);
    take_optional_header(h, out);
    out.pe32_plus = true;
    directories_offset = optional_offset + pe::kDirectoriesOffset64;
    directory_count = h.directory_count;
  } else {
    throw PeFault::not_pe();
  }
  out.checksum_offset = optional_offset + pe::kChecksumOffset;
  out.security_entry_offset =
      directories_offset + pe::kSecurityDirectory * sizeof(pe::DataDirectory);

  // Only the directories that both the count and the header's size hold.
  const uint64_t room = (optional_offset + coff.optional_header_size - directories_offset) /
                        sizeof(pe::DataDirectory);
  // The size checks above keep room from wrapping below zero. A PE32 optional header of 136 bytes
  // has room for (136 - 96) / 8 = 5 entries, so index 4, the security directory, is still read;
  // with 128 bytes it is not and keeps size 0.
  const uint64_t present = std::min<uint64_t>({directory_count, room, 16});
  if (present > pe::kResourceDirectory) {
    out.resources = file.get<pe::DataDirectory>(directories_offset +
                                                pe::kResourceDirectory * sizeof(pe::DataDirectory));
  }
  if (present > pe::kSecurityDirectory) {
    out.security = file.get<pe::DataDirectory>(out.security_entry_offset);
  }

  // The section table: its size is checked against the file before any
  // memory is taken for it.
  const uint64_t sections_offset = optional_offset + coff.optional_header_size;
  const uint64_t table_size = uint64_t{coff.section_count} * sizeof(pe::SectionHeader);
  if (!file.fits(sections_offset, table_size)) throw PeFault::truncated(file.size());
  out.sections.resize(coff.section_count);
  file.read(sections_offset, {reinterpret_cast<uint8_t*>(out.sections.data()), table_size});
  return out;
}

std::optional<uint64_t> PeHeaders::file_offset(uint32_t rva, uint32_t length) const {
  for (const pe::SectionHeader& s : sections) {
    // With virtual_address 0x1000, virtual_size 0x500, raw_size 0x200 and raw_offset 0x400, 16
    // bytes at RVA 0x1100 are found at 0x500. RVA 0x1300 is in the section too but past its raw
    // data, so the answer is nullopt and no later section is tried.
    const uint64_t span = std::max(s.virtual_size, s.raw_size);
    if (rva < s.virtual_address || rva - s.virtual_address >= span) continue;
    const uint64_t into = rva - s.virtual_address;
    if (into + length > s.raw_size) return std::nullopt;
    return uint64_t{s.raw_offset} + into;
  }
  // The headers are mapped from RVA 0 as they lie in the file, so the RVA is already the offset.
  if (rva < headers_size && uint64_t{rva} + length <= headers_size) return rva;
  return std::nullopt;
}

}  // namespace zurin::inspect
