#include "ident/versioninfo_trace.h"

#include "ident/versioninfo_steps.h"

namespace zurin::ident {

int identify_traced(zurin_handle handle, const char* string1, const char* string2,
                    const char* string3, const char* string4, const void* digest_src,
                    uint32_t digest_len, const void* key, uint32_t key_len, uint32_t* app_id,
                    VersioninfoTrace& trace) {
  return versioninfo::identify(handle, string1, string2, string3, string4, digest_src,
                               digest_len, key, key_len, app_id, trace);
}

}  // namespace zurin::ident
