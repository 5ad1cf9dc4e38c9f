// Structural walks over the bytes of a signature file ("ZRNL") and of a delta
// file ("ZRND"), for messages in words.
//
// scan_signature() walks the record stream the way the loader reads it (header,
// then records up to the end record, markers a header alone, the checksum
// compared at the end record) and stops at the first fault the loader would
// find, counting the records read so far and, unless told not to, keeping
// their list (24 bytes a record: for a large file, more than the file). It
// never reads outside the bytes it is given. scan_delta() makes the checks
// that patching makes on a delta file before it decompresses anything:
// magic, at least one payload byte, stream checksum; and reads the size
// trailer.
//
// Offsets are from the start of the file; a record's offset is that of its
// 6-byte RecordHeader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sigdb/format.h"

namespace zurin::produce {

enum class ScanFault {
  none,
  empty,          // 0 bytes
  short_header,   // 1 to 31 bytes
  bad_magic,      // the first four bytes are not the kind's magic
  truncated,      // ends inside a RecordHeader, inside a payload, or without an end record
  bad_checksum,   // stored checksum differs from the one computed
  no_payload,     // delta only: the header alone (patching needs at least 33 bytes)
  short_payload,  // delta only: a payload of 1 to 3 bytes, no room for the size trailer
};

struct ScannedRecord {
  uint16_t type = 0;
  uint64_t offset = 0;  // of the RecordHeader
  uint32_t size = 0;    // the size field as stored (markers and the end record: not a length)
  uint64_t payload() const { return offset + sigdb::kRecordHeaderSize; }
};

// What the loader sees. With a fault of `truncated`:
//   - inside_type set: the file ends inside the payload of the record of that
//     type whose header is at fault_offset (its size field runs past the end);
//   - inside_type unset: the file ends inside a RecordHeader or between two
//     records (no end record); fault_offset is where the next header would be.
struct SignatureScan {
  ScanFault fault = ScanFault::none;
  uint64_t file_size = 0;
  char magic[sigdb::kMagicSize] = {};
  uint32_t version = 0;
  uint32_t base_version = 0;
  uint32_t stored_checksum = 0;
  // Over the bytes the loader reads after the header, up to and including the
  // end record's header (what the loader compares); set once the end record
  // is reached.
  uint32_t stream_checksum = 0;
  // Over every byte after the header to the end of the file (what patching
  // compares); set whenever the file has a full header.
  uint32_t whole_file_checksum = 0;
  bool has_inside_type = false;
  uint16_t inside_type = 0;
  uint64_t fault_offset = 0;
  uint64_t record_count = 0;           // read so far, the end record included
  std::vector<ScannedRecord> records;  // the same in file order, when kept
  // The offset just after the end record's header (0 if none was reached);
  // every byte from here on is ignored by the loader.
  uint64_t end_of_stream = 0;

  bool ok() const { return fault == ScanFault::none; }
  uint64_t bytes_after_end() const { return end_of_stream ? file_size - end_of_stream : 0; }
  // Patching checks the whole file: bytes after the end record break that
  // check even where the loader accepts the file.
  bool patchable() const { return ok() && whole_file_checksum == stored_checksum; }
};

struct DeltaScan {
  ScanFault fault = ScanFault::none;
  uint64_t file_size = 0;
  char magic[sigdb::kMagicSize] = {};
  uint32_t version = 0;       // the signature version the delta produces
  uint32_t base_version = 0;  // the version word the old signature file must hold
  uint32_t stored_checksum = 0;
  uint32_t computed_checksum = 0;  // set once there is a payload
  uint64_t payload_size = 0;       // bytes after the header
  uint32_t size_trailer = 0;       // the last four bytes, once there are four

  bool ok() const { return fault == ScanFault::none; }
};

enum class RecordList { keep, count_only };

SignatureScan scan_signature(std::span<const uint8_t> file, RecordList list = RecordList::keep);
DeltaScan scan_delta(std::span<const uint8_t> file);

// The fault in words, without the file name, e.g. "not a signature file
// (magic "ZRND")", "ends inside record type 14 (applications) at offset 1234",
// "damaged (checksum stored 0x1234abcd, computed 0x0badf00d)". Empty when the
// scan found nothing.
std::string describe_fault(const SignatureScan& scan);
std::string describe_fault(const DeltaScan& scan);

using sigdb::record_type_name;

}  // namespace zurin::produce
