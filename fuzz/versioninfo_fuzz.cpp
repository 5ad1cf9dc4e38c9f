// Identification from version information, with the database and the
// arguments taken from the input. The six lookup tables and the rule table
// are built from entries that mostly name the call's own strings, digest and
// key, and ids from a small range, so that rules become candidates, survive
// and are eliminated; the file's checksum is filled in so that it loads.
// The call must return one of its codes, write 0 or a rule's application id,
// and give the same answer when repeated (its candidate set starts empty).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "ident/md5.h"
#include "produce/entry_encoding.h"
#include "produce/file_writer.h"
#include "zurin.h"

namespace {

using zurin::append_u32;
using zurin::Bytes;
using zurin::Digest;

uint32_t small_id(FuzzedDataProvider& in) {
  // Mostly 0 to 7; now and then any value, such as the negative sums the
  // final choice looks at.
  return in.ConsumeIntegralInRange<uint8_t>(0, 15) < 14 ? in.ConsumeIntegralInRange<uint32_t>(0, 7)
                                                        : in.ConsumeIntegral<uint32_t>();
}

// A text that is one of the call's strings or a new one.
std::string text(FuzzedDataProvider& in, const std::vector<std::string>& known) {
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, known.size());
  return pick < known.size() ? known[pick] : in.ConsumeRandomLengthString(130);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> strings;
  for (int i = 0; i < 4; ++i) strings.push_back(in.ConsumeRandomLengthString(140));
  const std::string source = in.ConsumeRandomLengthString(64);
  const std::string key = in.ConsumeRandomLengthString(24);
  const uint32_t key_length = in.ConsumeIntegralInRange<uint32_t>(0, 22);
  const bool null_key = key_length == 0 && in.ConsumeBool();
  std::string key_bytes = key;
  key_bytes.resize(key_length > key.size() ? key_length : key.size(), '\0');

  using namespace zurin::produce;
  SignatureFileWriter file(zurin::sigdb::kSignatureMagic);
  file.set_version(0x00010000);
  // String tables: types 19, 23, 20 (128-byte texts) and 21 (64-byte).
  const struct {
    uint16_t type;
    std::size_t width;
  } string_tables[] = {{19, 128}, {23, 128}, {20, 128}, {21, 64}};
  for (const auto& table : string_tables) {
    Bytes payload;
    for (int n = in.ConsumeIntegralInRange<int>(0, 5); n > 0; --n) {
      const uint32_t id = small_id(in);
      // Texts are cut to their field: a full one has no terminator.
      if (table.width == 128) {
        append_long_name_entry(payload, id, text(in, strings));
      } else {
        append_named_entry(payload, id, text(in, strings));
      }
    }
    file.add_record(table.type, payload);
  }
  // Version digests (22): the digest of the source or of something else.
  {
    Bytes payload;
    for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
      const uint32_t id = small_id(in);
      const std::string hashed = in.ConsumeBool() ? source : in.ConsumeRandomLengthString(16);
      Digest digest;
      zurin::ident::md5_digest(hashed.data(), static_cast<uint32_t>(hashed.size()), digest.data());
      append_id_digest_entry(payload, id, digest);
    }
    file.add_record(22, payload);
  }
  // Version keys (24): 20 key bytes, the call's key or others.
  {
    Bytes payload;
    for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
      const uint32_t id = small_id(in);
      const std::string key_field = in.ConsumeBool() ? key_bytes : in.ConsumeRandomLengthString(20);
      append_key_entry(payload, id,
                       {reinterpret_cast<const uint8_t*>(key_field.data()), key_field.size()});
    }
    file.add_record(24, payload);
  }
  // Rules (25): seven ids each.
  {
    Bytes payload;
    for (int n = in.ConsumeIntegralInRange<int>(0, 40); n > 0; --n) {
      for (int field = 0; field < 7; ++field) append_u32(payload, small_id(in));
    }
    // Sometimes a payload that is not a whole number of rules.
    const std::string tail = in.ConsumeRandomLengthString(4);
    payload.insert(payload.end(), tail.begin(), tail.end());
    file.add_record(25, payload);
  }
  const Bytes bytes = file.finish();

  FuzzFile db_file(bytes.data(), bytes.size());
  zurin_handle db = nullptr;
  if (zurin_init(db_file.path(), &db) != RESULT_OK) __builtin_trap();

  const void* key_pointer = null_key ? nullptr : key_bytes.data();
  uint32_t first = 0xFFFFFFFFu, second = 0xFFFFFFFFu;
  const int r1 = zurin_get_appid_from_versioninfo(
      db, strings[0].c_str(), strings[1].c_str(), strings[2].c_str(), strings[3].c_str(),
      source.data(), static_cast<uint32_t>(source.size()), key_pointer, key_length, &first);
  const int r2 = zurin_get_appid_from_versioninfo(
      db, strings[0].c_str(), strings[1].c_str(), strings[2].c_str(), strings[3].c_str(),
      source.data(), static_cast<uint32_t>(source.size()), key_pointer, key_length, &second);
  if (r1 != r2 || first != second) __builtin_trap();
  if (r1 != RESULT_OK && r1 != RESULT_NOT_FOUND && r1 != RESULT_INVALID_ARGUMENT) __builtin_trap();
  if (r1 == RESULT_NOT_FOUND && first != 0) __builtin_trap();
  zurin_shutdown(db);
  return 0;
}
