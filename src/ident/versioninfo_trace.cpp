/*
 * Runs the shared identification steps with the caller's observer, so each event becomes a virtual
 * call.
 */
#include "ident/versioninfo_trace.h"

#include "ident/versioninfo_steps.h"

namespace zurin::ident {

int identify_traced(zurin_handle handle, const char* product, const char* company,
                    const char* file_name, const char* file_version, const void* digest_src,
                    uint32_t digest_len, const void* key, uint32_t key_len, uint32_t* app_id,
                    VersioninfoTrace& trace) {
  // From candidate on, events arrive with the engine lock held, so an override must not start
  // another identification.
  return versioninfo::identify(handle, product, company, file_name, file_version, digest_src,
                               digest_len, key, key_len, app_id, trace);
}

}  // namespace zurin::ident
