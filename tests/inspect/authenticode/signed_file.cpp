/*
 * Builds the bytes and layout that the Authenticode check takes, and runs the check on them.
 * load_signed_file fills a SignedFile from the PE headers, with_table derives another with a
 * different certificate table, and check_file hands either one over in order of offset, between
 * parse and finish. The fixture folder and tool paths come from build macros, with a plain
 * fallback where a macro is undefined.
 */
#include "signed_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "support/temp_dir.h"

namespace zurin::test {

namespace {

uint32_t u32(const Bytes& bytes, std::size_t at) {
  // Throwing here stops load_signed_file on a short file before it can read past the buffer.
  if (at + 4 > bytes.size()) throw std::runtime_error("PE header past the end of the file");
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

std::string fixture_dir() {
#ifdef ZURIN_AUTHENTICODE_FIXTURES
  return ZURIN_AUTHENTICODE_FIXTURES;
#else
  return "";
#endif
}

std::string skip_reason() {
#ifdef ZURIN_AUTHENTICODE_MISSING
  return std::string("signed fixtures not built: ") + ZURIN_AUTHENTICODE_MISSING + " not found";
#else
  return "";
#endif
}

std::string openssl_path() {
#ifdef ZURIN_OPENSSL
  return ZURIN_OPENSSL;
#else
  return "openssl";
#endif
}

std::string osslsigncode_path() {
#ifdef ZURIN_OSSLSIGNCODE
  return ZURIN_OSSLSIGNCODE;
#else
  return "osslsigncode";
#endif
}

SignedFile load_signed_file(const std::string& path) {
  SignedFile file;
  file.bytes = read_file(path);
  // e_lfanew, then the optional header after the 4-byte signature and the
  // 20-byte file header; its data directories start at 96 (PE32) or 112
  // (PE32+), and the security entry is the fifth.
  const std::size_t pe = u32(file.bytes, 0x3C);
  const std::size_t optional = pe + 24;
  // The magic is only two bytes, so the upper half of the word is masked off.
  const bool pe32plus = (u32(file.bytes, optional) & 0xFFFF) == 0x20B;
  // With a PE32+ header at 0x80, optional is 0x98, the CheckSum lies at 0xD8 and this entry at
  // 0x128.
  const std::size_t security = optional + (pe32plus ? 112 : 96) + 4 * 8;
  file.layout.file_size = file.bytes.size();
  file.layout.checksum_offset = optional + 64;
  file.layout.security_entry_offset = security;
  // Unlike the other data directories, this one holds a file offset and not an RVA, so it needs no
  // section lookup.
  file.layout.cert_table_offset = u32(file.bytes, security);
  file.layout.cert_table_size = u32(file.bytes, security + 4);
  return file;
}

std::vector<inspect::SignatureReport> check_file(const SignedFile& file, std::size_t chunk,
                                                 const inspect::AuthenticodeOptions& options) {
  const std::span<const uint8_t> all(file.bytes);
  // A table that does not fit is passed as an empty span, because subspan must stay in range; the
  // layout still carries the claimed position.
  const std::span<const uint8_t> table =
      file.layout.cert_table_size == 0 ||
              file.layout.cert_table_offset + file.layout.cert_table_size > all.size()
          ? std::span<const uint8_t>()
          : all.subspan(file.layout.cert_table_offset, file.layout.cert_table_size);
  auto check = inspect::AuthenticodeCheck::parse(table, file.layout, options);
  // chunk must not be 0, or the loop would never advance.
  for (std::size_t at = 0; at < all.size(); at += chunk) {
    check.update(at, all.subspan(at, std::min(chunk, all.size() - at)));
  }
  return check.finish();
}

SignedFile with_table(const SignedFile& file, const Bytes& table) {
  SignedFile out = file;
  const std::size_t start =
      file.layout.cert_table_size != 0 ? file.layout.cert_table_offset : file.bytes.size();
  // Whatever followed the old table is cut off with it.
  out.bytes.resize(start);
  out.bytes.insert(out.bytes.end(), table.begin(), table.end());
  out.layout.file_size = out.bytes.size();
  out.layout.cert_table_offset = table.empty() ? 0 : start;
  out.layout.cert_table_size = table.size();
  return out;
}

Bytes table_of(const SignedFile& file) {
  const auto begin =
      file.bytes.begin() + static_cast<std::ptrdiff_t>(file.layout.cert_table_offset);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(file.layout.cert_table_size));
}

std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char chunk[512];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  // A command that exits with an error loses the output already read.
  return ::pclose(pipe) == 0 ? text : "";
}

}  // namespace zurin::test
