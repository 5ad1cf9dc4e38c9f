// Any bytes as the loaded database, then every query of the API over it:
// whatever the tables hold (names without NUL, odd sizes, a huge group
// count, an unsorted digest table), no query reads outside a table.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "zurin.h"

namespace {

using ListFn = int (*)(zurin_handle, void*, uint32_t*);

void copy_list(zurin_handle db, ListFn fn) {
  uint32_t size = 0;
  if (fn(db, nullptr, &size) != RESULT_BUFFER_TOO_SMALL || size == 0) return;
  std::vector<uint8_t> buf(size);
  if (fn(db, buf.data(), &size) != RESULT_OK) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size);
  zurin_handle db = nullptr;
  if (zurin_init(file.path(), &db) != RESULT_OK) return 0;

  for (ListFn fn : {zurin_get_cat_list, zurin_get_group_list, zurin_get_vendor_list,
                    zurin_get_app_list, zurin_get_trusted_vendor_list}) {
    copy_list(db, fn);
  }

  // Ids worth asking for: small ones, and words taken from the input.
  std::vector<uint32_t> ids = {0, 1, 2, 10, 0xFFFFFFFFu};
  for (size_t at = 32; at + 4 <= size && ids.size() < 24; at += 29) {
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    ids.push_back(v);
  }
  char name[128];
  uint32_t a = 0, b = 0;
  for (uint32_t id : ids) {
    (void)zurin_get_catname_byid(db, id, name);
    (void)zurin_get_groupname_byid(db, id, name);
    (void)zurin_get_vendorname_byid(db, id, name);
    (void)zurin_get_appinfo_byid(db, id, name, &a, &b);
    (void)zurin_get_groupid_bycatid(db, id, &a);
  }
  (void)zurin_get_trusted_vendor_version(db, &a, &b);

  const uint8_t* digest = size >= 48 ? data + 32 : data;
  if (size >= 16) (void)zurin_get_appid(db, digest, &a);
  const uint32_t subject_length = static_cast<uint32_t>(size < 64 ? size : 64);
  (void)zurin_is_subject_trusted(db, data, subject_length);
  (void)zurin_get_trusted_vendor_id(db, data, subject_length, &a);

  // Strings from the input, each cut at a NUL the harness adds.
  std::string text(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
  const char* s = text.c_str();
  const uint32_t key_length = static_cast<uint32_t>(size % 21);
  (void)zurin_get_appid_from_versioninfo(db, s, s, s, s, data, subject_length, data, key_length,
                                         &a);
  (void)zurin_get_appid_from_versioninfo(db, "", "", "", "", "", 0, nullptr, 0, &a);

  zurin_shutdown(db);
  return 0;
}
