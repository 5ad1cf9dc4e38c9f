// Reading one file as a Windows executable: what zurin scan, harvest,
// identify and versioninfo --file know of a program.
//
// A file is read in two steps. First the structures the answer needs, each
// through the checked reader: the headers, the resource path down to the
// version resource, and the certificate table. Then one streaming pass over
// the whole file in large reads, which feeds the MD5, the SHA-256 when asked
// for, and the Authenticode digest. Nothing else of the file is read, and the
// memory one file takes does not grow with its size: the window and the
// chunk are fixed, the version resource is at most 64 KiB by its format, and
// the certificate table is read only up to kMaxCertificateTable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inspect/authenticode.h"
#include "inspect/byte_source.h"
#include "inspect/checked_reader.h"
#include "inspect/pe_headers.h"
#include "inspect/version_info.h"

namespace zurin::inspect {

inline constexpr std::size_t kChunk = 1 << 20;
inline constexpr uint64_t kMaxCertificateTable = 8 << 20;

struct ReadOptions {
  bool executables_only = false;  // read nothing more of a file that does not start with "MZ"
  bool sha256 = false;
  bool sha1 = false;  // for a bill of materials
  AuthenticodeOptions authenticode;
  // Called after each chunk of the streaming pass with the bytes hashed so far.
  std::function<void(uint64_t done)> progress;
};

struct FileReport {
  uint64_t size = 0;
  bool executable = false;  // it starts with "MZ"
  bool hashed = false;      // the streaming pass ran: md5 (and sha256 when asked) are set
  std::array<uint8_t, 16> md5{};
  std::optional<std::array<uint8_t, 32>> sha256;
  std::optional<std::array<uint8_t, 20>> sha1;

  bool pe = false;  // its headers were read; the fields below are set
  bool pe32_plus = false;
  uint16_t machine = 0;
  bool dll = false;
  std::optional<VersionInfo> version;       // when it has a version resource
  std::vector<SignatureReport> signatures;  // when pe: one report at least

  // Why the file cannot be read as a PE file, when it starts like one: "not
  // a PE file", "truncated at offset N", "resource directory loops", ...
  std::string fault;
  // What is odd about a file that could still be read: "truncated: sections
  // end at N, the file at M" for a file shorter than its section table says
  // (a copy cut short; its answer is of what is there).
  std::string note;
};

// Keeps its buffers from one file to the next; one per thread.
class PeReader {
 public:
  // Throws ReadError when the file cannot be read; a fault of its contents
  // is reported in FileReport::fault.
  FileReport read(ByteSource& source, const ReadOptions& options);

 private:
  // Reads the certificate table and starts its check; nothing when there is
  // no table that can be checked (the report then says why).
  std::optional<AuthenticodeCheck> start_signature_check(CheckedReader& file,
                                                         const PeHeaders& headers,
                                                         const ReadOptions& options,
                                                         FileReport& report);
  void read_version_resource(CheckedReader& file, const PeHeaders& headers, FileReport& report);
  // The one pass over the whole file: MD5, SHA-256 when asked, the check.
  void stream(ByteSource& source, const CheckedReader& file, const ReadOptions& options,
              std::optional<AuthenticodeCheck>& check, FileReport& report);

  std::vector<uint8_t> window_;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> resource_;
  std::vector<uint8_t> certificates_;
};

}  // namespace zurin::inspect
