/*
 * Tests the scans that walk a signature file or a delta and describe the fault they meet in words.
 * Signature cases are also loaded, so that scan and loader must agree on which files are good;
 * delta cases are compared with expected results only. The inputs come from builders that can
 * leave out or falsify one part, or are cut short by hand. A clean signature scan must also give
 * its records, its version and what lies after the end record.
 */
#include "produce/signature_scan.h"

#include <gtest/gtest.h>

#include "support/delta_writer.h"
#include "support/loaded_db.h"
#include "support/sigfile_builder.h"

namespace zurin::produce {
namespace {

using test::Bytes;
using test::SigFileBuilder;

// Every fault the scan reports is the one the loader meets: each case is
// loaded too, and a clean scan goes with RESULT_OK.
TEST(SignatureScan, ReportsTheLoadersFirstFaultInWords) {
  const Bytes apps = SigFileBuilder().apps({{7, "Seven"}}).build();
  Bytes cut_payload = apps;
  // Keeps the file header, the record header and 100 of the application entry's 140 bytes.
  cut_payload.resize(32 + 6 + 100);
  Bytes cut_header = SigFileBuilder().no_end().build();
  // One byte where a 6-byte record header should start, so the fault lies at offset 32, right
  // after the file header.
  cut_header.push_back(0xFF);

  struct Case {
    const char* what;
    Bytes file;
    ScanFault fault;
    // Bytes that do not print appear escaped, as \x00; the binary magic is given with its length
    // of 4 because its NUL would otherwise end the string. Without an end record, the offset named
    // is where the next record would start: 32 + 6 + 68 = 106.
    const char* words;
  } cases[] = {
      {"empty", {}, ScanFault::empty, "empty"},
      {"short", Bytes(31, 'Z'), ScanFault::short_header,
       "shorter than the 32-byte header (31 bytes)"},
      {"delta magic", SigFileBuilder().magic("ZRND").build(), ScanFault::bad_magic,
       "not a signature file (magic \"ZRND\")"},
      {"binary magic",
       SigFileBuilder()
           .magic(std::string("\x7f"
                              "EL\0",
                              4))
           .build(),
       ScanFault::bad_magic, "not a signature file (magic \"\\x7fEL\\x00\")"},
      {"payload cut", cut_payload, ScanFault::truncated,
       "ends inside record type 14 (applications) at offset 32"},
      {"header cut", cut_header, ScanFault::truncated, "ends inside a record header at offset 32"},
      {"no end record", SigFileBuilder().categories({{1, "c"}}).no_end().build(),
       ScanFault::truncated, "ends without an end record at offset 106"},
      {"checksum", SigFileBuilder().checksum(0x12345678).build(), ScanFault::bad_checksum,
       "damaged (checksum stored 0x12345678, computed 0x2ea06c40)"},
      {"clean", apps, ScanFault::none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignatureScan scan = scan_signature(c.file);
    EXPECT_EQ(scan.fault, c.fault);
    EXPECT_EQ(describe_fault(scan), c.words);
    if (c.file.empty()) continue;  // the loader's open fails on its own terms
    test::LoadedDb db(c.file);
    EXPECT_EQ(db.ok(), scan.ok());
  }
}

TEST(SignatureScan, ListsRecordsAndWhatFollowsTheEnd) {
  const Bytes file = SigFileBuilder()
                         .version(0x0002000B)
                         .marker(5)
                         .categories({{1, "c"}, {2, "d"}})
                         .record(18, Bytes(10, 1))
                         .after_end(Bytes(3, 0))
                         .build();
  const SignatureScan scan = scan_signature(file);
  ASSERT_TRUE(scan.ok()) << describe_fault(scan);
  EXPECT_EQ(scan.version, 0x0002000Bu);
  // Stops here on a wrong count, before the loop indexes four records.
  ASSERT_EQ(scan.records.size(), 4u);
  // Each offset is the one before plus a 6-byte header and the payload: 38 + 6 + 136 = 180, then
  // 180 + 6 + 10 = 196. The marker is the exception: its size word reads 5 but no payload follows,
  // so the next record starts at 38 and not at 43.
  const struct {
    uint16_t type;
    uint64_t offset;
    uint32_t size;
  } want[] = {{0x8000, 32, 5}, {10, 38, 136}, {18, 180, 10}, {0xFFFF, 196, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(scan.records[i].type, want[i].type) << i;
    EXPECT_EQ(scan.records[i].offset, want[i].offset) << i;
    EXPECT_EQ(scan.records[i].size, want[i].size) << i;
  }
  // The marker and the end record count too.
  EXPECT_EQ(scan.record_count, 4u);
  // The end record has no payload, so the stream ends at 196 + 6 = 202 and the 3 added bytes lie
  // beyond it.
  EXPECT_EQ(scan.bytes_after_end(), 3u);
  // The loader ignores the three bytes; the whole-file check of patching does not.
  EXPECT_FALSE(scan.patchable());

  // Counted, not listed: the same scan otherwise.
  const SignatureScan counted = scan_signature(file, RecordList::count_only);
  EXPECT_TRUE(counted.records.empty());
  EXPECT_EQ(counted.record_count, 4u);
  EXPECT_EQ(counted.end_of_stream, scan.end_of_stream);
  EXPECT_EQ(counted.stream_checksum, scan.stream_checksum);
  EXPECT_TRUE(scan_signature(SigFileBuilder().build()).patchable());
}

TEST(DeltaScan, MakesPatchingsChecksInItsOrder) {
  const Bytes good = test::DeltaWriter()
                         .base_version(0x00010002)
                         .version(0x00010003)
                         .body(test::whole_file_delta({1, 2}, {1, 3}))
                         .build();
  // A bare 32-byte header cut from the good file, so its magic is right and the absent payload is
  // what the scan meets.
  Bytes header_only(good.begin(), good.begin() + 32);
  struct Case {
    const char* what;
    Bytes file;
    ScanFault fault;
    const char* words;
  } cases[] = {
      {"empty", {}, ScanFault::empty, "empty"},
      {"short", Bytes(5, 'Z'), ScanFault::short_header,
       "shorter than the 32-byte header (5 bytes)"},
      {"signature file", SigFileBuilder().build(), ScanFault::bad_magic,
       "not a delta file (magic \"ZRNL\")"},
      {"header only", header_only, ScanFault::no_payload, "a header with no payload"},
      {"checksum", test::DeltaWriter().raw_payload({1, 2, 3, 4, 5}).checksum(7).build(),
       ScanFault::bad_checksum, "damaged (checksum stored 0x00000007, computed 0x"},
      {"two payload bytes", test::DeltaWriter().raw_payload({1, 2}).build(),
       ScanFault::short_payload, "payload of 2 bytes, too short for its size trailer"},
      {"clean", good, ScanFault::none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeltaScan scan = scan_delta(c.file);
    EXPECT_EQ(scan.fault, c.fault);
    // Only the beginning is compared, since the checksum case leaves out the computed value.
    EXPECT_EQ(describe_fault(scan).substr(0, std::string(c.words).size()), c.words);
  }
  const DeltaScan scan = scan_delta(good);
  EXPECT_EQ(scan.base_version, 0x00010002u);
  EXPECT_EQ(scan.version, 0x00010003u);
  EXPECT_EQ(scan.size_trailer, 16u + 12u + 2u);
}

}  // namespace
}  // namespace zurin::produce
