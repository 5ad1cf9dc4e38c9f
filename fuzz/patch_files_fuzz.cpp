// zurin_sig_patch and zurin_sig_patch_bulk on files the input describes: a
// signature file and two deltas in a scratch directory, each built from
// pieces the input picks (magic, version words, checksum right or wrong, a
// delta body that is a real edit of the old file or any bytes, a size trailer
// exact or not), and a list of names to apply. Checked after every run: the
// inputs of the single patch are unchanged; after the bulk run the signature
// file is the one it was, or a valid signature file; nothing crashes.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "delta/delta_file.h"
#include "produce/file_writer.h"
#include "sigdb/format.h"
#include "update/file_image.h"
#include "zurin.h"

namespace {

using zurin::Bytes;
using zurin::produce::SignatureFileWriter;

// The checksum right, or now and then wrong.
Bytes sealed(SignatureFileWriter& file, FuzzedDataProvider& in) {
  file.set_checksum(file.stream_checksum() ^
                    (in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 1u : 0u));
  return file.take();
}

std::string g_scratch;

void remove_scratch() { std::filesystem::remove_all(g_scratch); }

// One directory for the process, removed when it exits.
const std::string& scratch() {
  if (g_scratch.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zurin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    g_scratch = pattern;
    std::atexit(remove_scratch);
  }
  return g_scratch;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

Bytes read_file(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    out.insert(out.end(), chunk, chunk + n);
  }
  std::fclose(f);
  return out;
}

Bytes consume_bytes(FuzzedDataProvider& in, std::size_t max) {
  const std::string s = in.ConsumeRandomLengthString(max);
  return Bytes(s.begin(), s.end());
}

// A signature file: mostly well formed (magic, checksum), with records the
// input gives as raw bytes.
Bytes signature(FuzzedDataProvider& in, uint32_t version) {
  const bool good_magic = in.ConsumeIntegralInRange<int>(0, 15) != 0;
  SignatureFileWriter b(good_magic ? zurin::sigdb::kSignatureMagic : zurin::sigdb::kDeltaMagic);
  b.set_version(version);
  b.add_raw(consume_bytes(in, 600));
  if (in.ConsumeBool()) b.end();
  return sealed(b, in);
}

// A delta body that edits `from` into `to` in one triple (diff bytes over
// what both have, extra bytes for the rest), or any bytes.
Bytes delta_body(FuzzedDataProvider& in, const Bytes& from, const Bytes& to) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return consume_bytes(in, 300);
  const std::size_t common = from.size() < to.size() ? from.size() : to.size();
  const auto diff = static_cast<int32_t>(common), extra = static_cast<int32_t>(to.size() - common);
  Bytes body;
  zurin::delta::append_body_header(body, {static_cast<int32_t>(zurin::sigdb::kControlTripleSize),
                                          diff, extra, static_cast<int32_t>(to.size())});
  zurin::delta::append_control_triple(
      body, {diff, extra,
             in.ConsumeIntegralInRange<uint32_t>(0, 2) == 0 ? in.ConsumeIntegral<int32_t>() : 0});
  for (std::size_t i = 0; i < common; ++i) body.push_back(static_cast<uint8_t>(to[i] - from[i]));
  body.insert(body.end(), to.begin() + static_cast<std::ptrdiff_t>(common), to.end());
  return body;
}

Bytes delta_file(FuzzedDataProvider& in, const Bytes& from, const Bytes& to) {
  using zurin::sigdb::kHeaderVersionOffset;
  const uint32_t from_version = from.size() >= kHeaderVersionOffset + sizeof(uint32_t)
                                    ? zurin::load_u32(from.data() + kHeaderVersionOffset)
                                    : 0;
  const uint32_t base =
      in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<uint32_t>() : from_version;
  const bool good_magic = in.ConsumeIntegralInRange<int>(0, 15) != 0;
  SignatureFileWriter b(good_magic ? zurin::sigdb::kDeltaMagic : zurin::sigdb::kSignatureMagic);
  b.set_base_version(base);
  const Bytes body = delta_body(in, from, to);
  Bytes payload = zurin::delta::bzip2_compress(body, 1).value_or(Bytes{});
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0 && !payload.empty()) payload.pop_back();
  uint32_t trailer = static_cast<uint32_t>(body.size());
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
    trailer = in.ConsumeIntegralInRange<uint32_t>(0, 1u << 16);
  zurin::append_u32(payload, trailer);
  b.add_raw(payload);
  return sealed(b, in);
}

bool is_signature(const Bytes& bytes) {
  return zurin::update::is_valid_image(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       zurin::sigdb::kSignatureMagic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string dir = scratch();
  const std::string sig = dir + "/sig.zrnl", out = dir + "/out.zrnl";
  const std::string d1 = dir + "/d1", d2 = dir + "/d2";
  ::unlink((dir + "/_delta_tmp").c_str());
  ::unlink(out.c_str());

  const Bytes v1 = signature(in, 0x00010000);
  const Bytes v2 = signature(in, 0x00010001);
  const Bytes v3 = signature(in, 0x00010002);
  const Bytes delta1 = delta_file(in, v1, v2);
  const Bytes delta2 = delta_file(in, v2, v3);
  write_file(sig, v1);
  write_file(d1, delta1);
  write_file(d2, delta2);

  const int single = zurin_sig_patch(sig.c_str(), d1.c_str(), out.c_str());
  if (read_file(sig) != v1 || read_file(d1) != delta1) __builtin_trap();
  if (single != RESULT_OK && single != RESULT_IO_ERROR && single != RESULT_BAD_FORMAT) {
    __builtin_trap();
  }

  static const char* const kNames[] = {"d1", "d2", "missing", "_delta_tmp", "out.zrnl"};
  std::string list;
  for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    list += kNames[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    list += '\0';
  }
  const int bulk = zurin_sig_patch_bulk(sig.c_str(), dir.c_str(), list.c_str());
  const Bytes now = read_file(sig);
  if (bulk == RESULT_OK && !list.empty() && !is_signature(now)) __builtin_trap();
  if (now != v1 && !is_signature(now)) __builtin_trap();

  uint32_t major = 0, minor = 0;
  (void)zurin_get_sigversion(sig.c_str(), &major, &minor);
  zurin_handle db = nullptr;
  if (zurin_init(sig.c_str(), &db) == RESULT_OK) zurin_shutdown(db);
  return 0;
}
