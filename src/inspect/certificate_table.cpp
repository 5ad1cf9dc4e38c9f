/*
 * Checks a certificate table in two steps: first its place in the file, from offsets alone, then
 * its bytes, split into one result per entry. AuthenticodeCheck::parse takes the second step only
 * when the first returns an empty string. Faults are returned as text beside the entries that were
 * readable, so one bad entry need not hide the others.
 */
#include "inspect/certificate_table.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_order.h"

namespace zurin::inspect {
namespace {

// WIN_CERTIFICATE: the header of each entry, little endian. dwLength counts
// the header.
struct WinCertificateHeader {
  uint32_t length;
  uint16_t revision;
  uint16_t certificate_type;
};
// The struct is loaded straight from table bytes, so its size and field offsets must match the
// file's.
static_assert(sizeof(WinCertificateHeader) == 8);
static_assert(offsetof(WinCertificateHeader, length) == 0);
static_assert(offsetof(WinCertificateHeader, revision) == 4);
static_assert(offsetof(WinCertificateHeader, certificate_type) == 6);
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr uint64_t kAlignment = 8;

// Rounds up to a multiple of 8: 8 stays 8, 13 becomes 16. The 64-bit type keeps a 32-bit length
// near its maximum from wrapping.
uint64_t aligned(uint64_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }

std::string hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// True for an empty span, so an entry with no padding passes.
bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The length of the DER element at the start of `der` with its tag and
// length octets, when it is a SEQUENCE of definite length within `der`; 0
// otherwise.
std::size_t der_sequence_size(std::span<const uint8_t> der) {
  if (der.size() < 2 || der[0] != 0x30) return 0;
  std::size_t header = 2, length = der[1];
  // Long form: 30 82 01 0A has two length octets giving 266, so the result is 4 + 266 = 270. A
  // bare 80, the indefinite form, has none and yields 0.
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || der.size() < 2 + octets) return 0;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = length << 8 | der[2 + i];
    header += octets;
  }
  if (length > der.size() - header) return 0;
  return header + length;
}

}  // namespace

std::string certificate_table_problem(const AuthenticodeLayout& l) {
  const uint64_t size = l.file_size;
  // Each offset is compared with the size before it is subtracted, so a huge offset cannot wrap
  // around and pass.
  if (l.checksum_offset > size || size - l.checksum_offset < 4 || l.security_entry_offset > size ||
      size - l.security_entry_offset < 8) {
    return "the CheckSum or security directory entry lies outside the file";
  }
  // With the overlap test below, this puts CheckSum, directory entry and table in ascending order,
  // which AuthenticodeCheck::update needs of its excluded ranges.
  if (l.security_entry_offset < l.checksum_offset + 4) {
    return "the security directory entry lies before the CheckSum field";
  }
  const std::string table = "the certificate table (offset " + std::to_string(l.cert_table_offset) +
                            ", " + std::to_string(l.cert_table_size) + " bytes)";
  if (l.cert_table_offset > size || size - l.cert_table_offset < l.cert_table_size) {
    return table + " runs past the end of the file (" + std::to_string(size) + " bytes)";
  }
  if (l.cert_table_offset < l.security_entry_offset + 8) {
    return table + " overlaps the PE headers";
  }
  if (l.cert_table_offset < l.image_end) {
    return table + " lies inside the headers or a section's raw data, which end at offset " +
           std::to_string(l.image_end);
  }
  if (l.cert_table_offset % kAlignment != 0) {
    return table + " does not start on an 8-byte boundary";
  }
  if (const uint64_t after = size - l.cert_table_offset - l.cert_table_size; after != 0) {
    return table + " is not the end of the file: " + std::to_string(after) + " bytes follow it";
  }
  return {};
}

std::vector<TableEntry> walk_certificate_table(std::span<const uint8_t> table,
                                               std::size_t max_entries) {
  std::vector<TableEntry> entries;
  // Offsets in these messages count from the table's start, not the file's.
  const auto fail = [&entries](uint64_t offset, std::string why) {
    entries.push_back(
        {offset,
         {},
         "certificate table entry at offset " + std::to_string(offset) + ": " + std::move(why)});
  };
  uint64_t offset = 0;
  while (offset < table.size()) {
    const std::span<const uint8_t> rest = table.subspan(offset);
    if (rest.size() < sizeof(WinCertificateHeader)) {
      // Only a tail under 8 bytes can be padding; eight zero bytes are read as a header of length
      // 0 and fail below.
      if (all_zero(rest)) break;  // padding to the table's end
      fail(offset, "only " + std::to_string(rest.size()) + " bytes are left for its header");
      return entries;
    }
    const auto header = load_as<WinCertificateHeader>(rest.data());
    // A length under 8 would make the payload size wrap, and 0 would never advance the loop.
    // Without a usable length the next entry cannot be found, so the walk ends here.
    if (header.length < sizeof header) {
      fail(offset, "its length " + std::to_string(header.length) + " is shorter than its header");
      return entries;
    }
    if (header.length > rest.size()) {
      fail(offset, "its length " + std::to_string(header.length) + " runs past the table's " +
                       std::to_string(table.size()) + " bytes");
      return entries;
    }
    // The notice is an extra element: with a limit of 16, the result can hold 17.
    if (entries.size() == max_entries) {
      entries.push_back(
          {offset,
           {},
           "more than " + std::to_string(max_entries) + " signatures: the rest are not read"});
      return entries;
    }
    const std::span<const uint8_t> payload =
        rest.subspan(sizeof header, header.length - sizeof header);
    // The bytes from the stated length to the next boundary, cut at the table's end: length 13
    // leaves 3, or 1 if only 14 bytes remain.
    const std::span<const uint8_t> gap = rest.subspan(
        header.length, std::min<uint64_t>(aligned(header.length), rest.size()) - header.length);
    // From here the entry's extent is known, so a fault in its content is recorded and the walk
    // goes on to the next entry.
    if (header.revision != kWinCertRevision2 ||
        header.certificate_type != kWinCertTypePkcsSignedData) {
      fail(offset, "revision " + hex16(header.revision) + ", type " +
                       hex16(header.certificate_type) + " is not an Authenticode PKCS#7 signature");
    } else if (const std::size_t der = der_sequence_size(payload); der == 0) {
      entries.push_back({offset, payload, {}});  // the PKCS#7 parse says why
    } else if (const auto after = payload.subspan(der);
               after.size() >= kAlignment || !all_zero(after) || !all_zero(gap)) {
      fail(offset, "data after the signature: " + std::to_string(after.size() + gap.size()) +
                       " bytes follow its PKCS#7 where only zero padding to 8 bytes may");
    } else {
      entries.push_back({offset, payload.first(der), {}});
    }
    // This may step past the table when the last entry is unpadded; the loop condition then ends
    // the walk.
    offset += aligned(header.length);
  }
  // Reached with no entries when the table is empty or is under 8 zero bytes, so callers always
  // get at least one element.
  if (entries.empty()) entries.push_back({0, {}, "the certificate table holds no entry"});
  return entries;
}

}  // namespace zurin::inspect
