/*
 * Builds the report on one file: parses its structures through a CheckedReader, then hashes all
 * its bytes in a single pass. The signature check links the two steps: it is created from the
 * headers and the certificate table, fed by the streaming pass, and finished only after the last
 * byte. A PeFault ends the parsing but not the hashing, so a broken executable still gets its
 * digests. The member buffers are overwritten by each call.
 */
#include "inspect/pe_reader.h"

#include <algorithm>
#include <memory>

#include "ident/md5.h"
#include "inspect/checked_reader.h"
#include "inspect/pe_fault.h"
#include "inspect/pe_headers.h"
#include "inspect/resource_tree.h"
#include "toolkit/sha256.h"

namespace zurin::inspect {
namespace {

// The version resource is a VS_VERSIONINFO block, whose length is 16 bits.
constexpr uint32_t kMaxVersionResource = 0xFFFF;

SignatureReport damaged(std::string reason) {
  SignatureReport r;
  r.state = SignatureState::damaged;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

FileReport PeReader::read(ByteSource& source, const ReadOptions& options) {
  FileReport report;
  report.size = source.size();
  CheckedReader file(source, window_);
  // This get() stands outside the try block below, so the size test is what keeps a file shorter
  // than two bytes from throwing PeFault out of read().
  report.executable = file.size() >= 2 && file.get<uint16_t>(0) == pe::kDosMagic;
  if (!report.executable && options.executables_only) return report;

  std::optional<AuthenticodeCheck> check;
  if (report.executable) {
    try {
      const PeHeaders headers = read_pe_headers(file);
      report.pe = true;
      report.pe32_plus = headers.pe32_plus;
      report.machine = headers.machine;
      report.dll = headers.dll();
      // Started before the version resource is read: a fault in the resources then leaves the
      // check in place, and the signatures are still reported beside the fault.
      check = start_signature_check(file, headers, options, report);
      read_version_resource(file, headers, report);
      uint64_t sections_end = headers.headers_size;
      for (const pe::SectionHeader& s : headers.sections) {
        sections_end = std::max(sections_end, uint64_t{s.raw_offset} + s.raw_size);
      }
      if (sections_end > file.size()) {
        report.note = "truncated: sections end at " + std::to_string(sections_end) +
                      ", the file at " + std::to_string(file.size());
      }
    } catch (const PeFault& fault) {
      // Only PeFault is caught; a ReadError passes on to the caller, since no digest could be
      // completed either.
      report.fault = fault.what();
    }
  }
  stream(source, file, options, check, report);
  if (check) {
    report.signatures = check->finish();
  } else if (report.pe && report.signatures.empty()) {
    // No check and no damage reported: a default entry keeps the list of a PE file from being
    // empty.
    report.signatures.push_back(SignatureReport{});
  }
  return report;
}

std::optional<AuthenticodeCheck> PeReader::start_signature_check(CheckedReader& file,
                                                                 const PeHeaders& headers,
                                                                 const ReadOptions& options,
                                                                 FileReport& report) {
  AuthenticodeLayout layout;
  layout.file_size = file.size();
  layout.checksum_offset = headers.checksum_offset;
  layout.security_entry_offset = headers.security_entry_offset;
  layout.image_end = headers.headers_size;
  for (const pe::SectionHeader& section : headers.sections) {
    // A section without raw data has no bytes in the file, so its raw_offset must not move the
    // end. With headers up to 0x400 and a section of 0x200 bytes at 0x400, image_end is 0x600,
    // whatever offset an empty section names.
    if (section.raw_size == 0) continue;
    layout.image_end =
        std::max(layout.image_end, uint64_t{section.raw_offset} + uint64_t{section.raw_size});
  }
  if (headers.security.size != 0) {
    layout.cert_table_offset = headers.security.address;
    layout.cert_table_size = headers.security.size;
  }
  // A table that cannot be read whole is no signature to check: the file
  // is still read for everything else.
  if (!file.fits(layout.cert_table_offset, layout.cert_table_size)) {
    report.signatures.push_back(damaged("the certificate table runs past the end of the file"));
    return std::nullopt;
  }
  // Tested before the resize, so the size field cannot make the buffer grow past the limit; a
  // table of exactly 8 MiB is still read.
  if (layout.cert_table_size > kMaxCertificateTable) {
    report.signatures.push_back(damaged("the certificate table is larger than 8 MiB"));
    return std::nullopt;
  }
  certificates_.resize(static_cast<std::size_t>(layout.cert_table_size));
  file.read(layout.cert_table_offset, certificates_);
  return AuthenticodeCheck::parse(certificates_, layout, options.authenticode);
}

void PeReader::read_version_resource(CheckedReader& file, const PeHeaders& headers,
                                     FileReport& report) {
  const std::optional<ResourceData> data = find_version_resource(file, headers);
  if (!data) return;
  // A longer data entry is cut to 65535 bytes, not refused: the block's own 16-bit length cannot
  // reach further.
  const uint32_t length = std::min(data->size, kMaxVersionResource);
  if (!file.fits(data->offset, length)) throw PeFault::truncated(file.size());
  resource_.resize(length);
  file.read(data->offset, resource_);
  report.version = parse_version_info(resource_, data->rva);
}

void PeReader::stream(ByteSource& source, const CheckedReader& file, const ReadOptions& options,
                      std::optional<AuthenticodeCheck>& check, FileReport& report) {
  ident::Md5 md5;
  std::optional<toolkit::Sha256> sha256;
  if (options.sha256) sha256.emplace();
  std::optional<toolkit::Sha1> sha1;
  if (options.sha1) sha1.emplace();
  const auto feed = [&](uint64_t offset, std::span<const uint8_t> bytes) {
    md5.update(bytes.data(), bytes.size());
    if (sha256) sha256->update(bytes);
    if (sha1) sha1->update(bytes);
    // The check needs the offset as well, because the Authenticode digest leaves out the checksum
    // field, the security directory's entry and the certificate table, which it must find within
    // the chunks.
    if (check) check->update(offset, bytes);
  };
  // An empty span means that the file is not held, or that it has no bytes; in the second case the
  // loop does not run and the digests are those of empty input.
  const std::span<const uint8_t> held = file.whole_file_if_held();
  if (!held.empty()) {
    feed(0, held);
  } else {
    chunk_.resize(kChunk);
    for (uint64_t offset = 0; offset < report.size;) {
      // The minimum is taken in 64 bits before the cast. A file of 2.5 MiB is read as 1 MiB, 1 MiB
      // and 0.5 MiB.
      const std::size_t length =
          static_cast<std::size_t>(std::min<uint64_t>(kChunk, report.size - offset));
      source.read_at(offset, {chunk_.data(), length});
      feed(offset, {chunk_.data(), length});
      offset += length;
      if (options.progress) options.progress(offset);
    }
  }
  md5.finish(report.md5.data());
  if (sha256) report.sha256 = sha256->finish();
  if (sha1) report.sha1 = sha1->finish();
  report.hashed = true;
}

}  // namespace zurin::inspect
