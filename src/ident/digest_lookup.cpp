// Lookups by 16-byte digest: the application of a file digest (the search of
// the sorted application-digest table) and trusted subjects (MD5 of the
// subject, first match in the unordered trusted-subject table).
#include <cstring>

#include "engine/engine_state.h"
#include "ident/app_digest_search.h"
#include "ident/md5.h"
#include "ident/table_scan.h"
#include "sigdb/format.h"

namespace zurin::ident {
namespace {

using sigdb::DigestEntry;
using sigdb::kDigestSize;

static_assert(kMd5Size == kDigestSize);

bool same_digest(const DigestEntry& entry, const uint8_t* digest) {
  return std::memcmp(entry.digest, digest, kDigestSize) == 0;
}

const DigestEntry* find_trusted_subject(const sigdb::LoadedDatabase& db, const void* subject,
                                        uint32_t length) {
  uint8_t digest[kMd5Size];
  md5_digest(subject, length, digest);
  return find_first(db.trusted_subjects, db.trusted_subject_count,
                    [&](const DigestEntry& e) { return same_digest(e, digest); });
}

}  // namespace
}  // namespace zurin::ident

using zurin::engine::handle_rule;
using zurin::sigdb::DigestEntry;
using zurin::sigdb::LoadedDatabase;

extern "C" {

ZURIN_API int ZURIN_CALL zurin_get_appid(zurin_handle handle, const uint8_t* digest,
                                         uint32_t* app_id) {
  const LoadedDatabase* db = handle_rule(handle);
  if (db == nullptr || digest == nullptr || app_id == nullptr) return RESULT_INVALID_ARGUMENT;
  const DigestEntry* found =
      zurin::ident::find_app_digest(db->app_digests, db->app_digest_count, digest);
  if (found == nullptr) return RESULT_NOT_FOUND;
  *app_id = found->id;
  return RESULT_OK;
}

ZURIN_API int ZURIN_CALL zurin_is_subject_trusted(zurin_handle handle, const void* subject,
                                                  uint32_t length) {
  const LoadedDatabase* db = handle_rule(handle);
  // A null subject of length 0 is the empty string.
  if (db == nullptr || (subject == nullptr && length != 0)) return RESULT_INVALID_ARGUMENT;
  return zurin::ident::find_trusted_subject(*db, subject, length) != nullptr ? RESULT_OK
                                                                             : RESULT_NOT_FOUND;
}

ZURIN_API int ZURIN_CALL zurin_get_trusted_vendor_id(zurin_handle handle, const void* subject,
                                                     uint32_t length, uint32_t* vendor_id) {
  const LoadedDatabase* db = handle_rule(handle);
  // Unlike zurin_is_subject_trusted, a null subject is refused at any length.
  if (db == nullptr || subject == nullptr || vendor_id == nullptr) {
    return RESULT_INVALID_ARGUMENT;
  }
  *vendor_id = 0;  // a miss leaves 0 for callers that skip the result code
  const DigestEntry* found = zurin::ident::find_trusted_subject(*db, subject, length);
  if (found == nullptr) return RESULT_NOT_FOUND;
  *vendor_id = found->id;
  return RESULT_OK;
}

}  // extern "C"
