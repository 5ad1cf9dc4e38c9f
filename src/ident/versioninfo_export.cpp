// zurin_get_appid_from_versioninfo: the steps of ident/versioninfo_steps.h,
// with no trace.
#include "ident/versioninfo_steps.h"

extern "C" {

ZURIN_API int ZURIN_CALL zurin_get_appid_from_versioninfo(zurin_handle handle, const char* string1,
                                                          const char* string2, const char* string3,
                                                          const char* string4,
                                                          const void* digest_src,
                                                          uint32_t digest_len, const void* key,
                                                          uint32_t key_len, uint32_t* app_id) {
  zurin::ident::versioninfo::NoTrace no_trace;
  return zurin::ident::versioninfo::identify(handle, string1, string2, string3, string4, digest_src,
                                             digest_len, key, key_len, app_id, no_trace);
}

}  // extern "C"
