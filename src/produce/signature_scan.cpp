#include "produce/signature_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "produce/message_text.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"
#include "toolkit/display_text.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

// crc32_update takes a u32 length; files here may in principle be longer.
uint32_t checksum_of(const uint8_t* bytes, uint64_t length) {
  // The running sum is passed back in for each piece, so the pieces count as one stretch of bytes.
  // A length of 2.5 GiB is taken as 1, 1 and 0.5 GiB; a length of 0 gives 0.
  uint32_t sum = 0;
  while (length > 0) {
    const uint32_t piece = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
    sum = crc32_update(sum, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return sum;
}

// Header fields common to both kinds. False when there is no full header,
// with the fault set.
template <typename Scan>
bool read_header(std::span<const uint8_t> file, const char (&magic)[kMagicSize], Scan& scan) {
  scan.file_size = file.size();
  if (file.empty()) {
    scan.fault = ScanFault::empty;
    return false;
  }
  // Copies no more than the file has; the rest of the magic stays zero.
  std::memcpy(scan.magic, file.data(), std::min<std::size_t>(file.size(), kMagicSize));
  if (file.size() < kHeaderSize) {
    scan.fault = ScanFault::short_header;
    return false;
  }
  // Read before the magic is compared, so a file of the wrong kind still reports its header words.
  scan.version = load_u32(file.data() + kHeaderVersionOffset);
  scan.base_version = load_u32(file.data() + kHeaderBaseVersionOffset);
  scan.stored_checksum = load_u32(file.data() + kHeaderChecksumOffset);
  if (std::memcmp(scan.magic, magic, kMagicSize) != 0) {
    scan.fault = ScanFault::bad_magic;
    return false;
  }
  return true;
}

// The magic as the message shows it, escaped as every text of a message.
std::string quoted_magic(const char (&magic)[kMagicSize], uint64_t file_size) {
  const auto n = static_cast<std::size_t>(std::min<uint64_t>(file_size, kMagicSize));
  return "\"" + escape_for_display(std::string_view(magic, n)) + "\"";
}

std::string type_in_words(uint16_t type) {
  return "record type " + std::to_string(type) + " (" + record_type_name(type) + ")";
}

std::string damaged(uint32_t stored, uint32_t computed) {
  return "damaged (checksum stored " + hex32(stored) + ", computed " + hex32(computed) + ")";
}

}  // namespace

SignatureScan scan_signature(std::span<const uint8_t> file, RecordList list) {
  SignatureScan scan;
  if (!read_header(file, kSignatureMagic, scan)) return scan;
  scan.whole_file_checksum = checksum_of(file.data() + kHeaderSize, file.size() - kHeaderSize);

  const uint64_t size = file.size();
  uint64_t at = kHeaderSize;
  for (;;) {
    if (size - at < kRecordHeaderSize) {
      scan.fault = ScanFault::truncated;
      scan.fault_offset = at;
      return scan;
    }
    ScannedRecord record;
    record.type = load_u16(file.data() + at);
    record.size = load_u32(file.data() + at + kRecordSizeOffset);
    record.offset = at;
    const uint64_t payload =
        record.type == RECORD_MARKER || record.type == RECORD_END ? 0 : record.size;
    if (size - at - kRecordHeaderSize < payload) {
      scan.fault = ScanFault::truncated;
      scan.has_inside_type = true;
      scan.inside_type = record.type;
      scan.fault_offset = at;
      return scan;
    }
    ++scan.record_count;
    if (list == RecordList::keep) scan.records.push_back(record);
    at += kRecordHeaderSize + payload;
    if (record.type == RECORD_END) break;
  }
  scan.end_of_stream = at;
  scan.stream_checksum = checksum_of(file.data() + kHeaderSize, at - kHeaderSize);
  if (scan.stream_checksum != scan.stored_checksum) scan.fault = ScanFault::bad_checksum;
  return scan;
}

DeltaScan scan_delta(std::span<const uint8_t> file) {
  DeltaScan scan;
  if (!read_header(file, kDeltaMagic, scan)) return scan;
  scan.payload_size = file.size() - kHeaderSize;
  if (scan.payload_size == 0) {
    scan.fault = ScanFault::no_payload;
    return scan;
  }
  scan.computed_checksum = checksum_of(file.data() + kHeaderSize, scan.payload_size);
  if (scan.payload_size >= 4) scan.size_trailer = load_u32(file.data() + file.size() - 4);
  // The checksum is judged before the length, so a 3-byte payload with a wrong sum is reported as
  // damaged, and as too short only when its sum matches.
  if (scan.computed_checksum != scan.stored_checksum) {
    scan.fault = ScanFault::bad_checksum;
  } else if (scan.payload_size < 4) {
    scan.fault = ScanFault::short_payload;
  }
  return scan;
}

namespace {

// The faults both kinds of file share, in words; empty for the others.
template <typename Scan>
std::string header_fault(const Scan& scan, const char* kind) {
  switch (scan.fault) {
    case ScanFault::empty: return "empty";
    case ScanFault::short_header:
      return "shorter than the 32-byte header (" + std::to_string(scan.file_size) + " bytes)";
    case ScanFault::bad_magic:
      return std::string("not a ") + kind + " file (magic " +
             quoted_magic(scan.magic, scan.file_size) + ")";
    default: return "";
  }
}

}  // namespace

std::string describe_fault(const SignatureScan& scan) {
  switch (scan.fault) {
    case ScanFault::none: return "";
    case ScanFault::empty:
    case ScanFault::short_header:
    case ScanFault::bad_magic: return header_fault(scan, "signature");
    case ScanFault::truncated:
      if (scan.has_inside_type) {
        return "ends inside " + type_in_words(scan.inside_type) + " at offset " +
               std::to_string(scan.fault_offset);
      }
      // Bytes left after the fault offset are a partial record header; with none left, the file
      // stopped between records.
      if (scan.file_size > scan.fault_offset) {
        return "ends inside a record header at offset " + std::to_string(scan.fault_offset);
      }
      return "ends without an end record at offset " + std::to_string(scan.fault_offset);
    case ScanFault::bad_checksum: return damaged(scan.stored_checksum, scan.stream_checksum);
    case ScanFault::no_payload:
    // scan_signature() does not set these two; they are listed because the switch has no default.
    case ScanFault::short_payload: break;
  }
  return "unreadable";
}

std::string describe_fault(const DeltaScan& scan) {
  switch (scan.fault) {
    case ScanFault::none: return "";
    case ScanFault::empty:
    case ScanFault::short_header:
    case ScanFault::bad_magic: return header_fault(scan, "delta");
    case ScanFault::no_payload: return "a header with no payload";
    case ScanFault::bad_checksum: return damaged(scan.stored_checksum, scan.computed_checksum);
    case ScanFault::short_payload:
      return "payload of " + std::to_string(scan.payload_size) +
             " bytes, too short for its size trailer";
    case ScanFault::truncated: break;
  }
  return "unreadable";
}

}  // namespace zurin::produce
