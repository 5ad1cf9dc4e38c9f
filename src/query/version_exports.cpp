// The two version readers: the trusted-vendor data's version in the loaded
// database, and the version word in the header of a signature file on disk.
#include "common/byte_order.h"
#include "common/platform.h"
#include "engine/engine_state.h"
#include "query/version_word.h"
#include "sigdb/format.h"
#include "zurin.h"

extern "C" {

ZURIN_API int ZURIN_CALL zurin_get_trusted_vendor_version(zurin_handle handle, uint32_t* major,
                                                          uint32_t* minor) {
  const zurin::sigdb::LoadedDatabase* context = zurin::engine::handle_rule(handle);
  if (context == nullptr || major == nullptr || minor == nullptr) return RESULT_INVALID_ARGUMENT;
  // The loader keeps a record of any length; one too short to hold a version
  // word is answered as no record at all.
  if (context->trusted_vendor_version == nullptr ||
      context->trusted_vendor_version_length < sizeof(uint32_t)) {
    return RESULT_NOT_FOUND;
  }
  zurin::query::write_version(zurin::load_u32(context->trusted_vendor_version), major, minor);
  return RESULT_OK;
}

// Needs no handle and takes no lock. The header is not validated: any regular
// file of at least 32 bytes answers with its bytes 4 to 7. Anything else (a
// directory, a FIFO, a device) is an I/O error, found without blocking.
ZURIN_API int ZURIN_CALL zurin_get_sigversion(const char* path, uint32_t* major, uint32_t* minor) {
  if (path == nullptr || major == nullptr || minor == nullptr) return RESULT_INVALID_ARGUMENT;
  zurin::platform::InputFile file;
  if (!file.open(path)) return RESULT_IO_ERROR;
  zurin::sigdb::SignatureFileHeader header;
  if (!file.read_exact(&header, sizeof header)) return RESULT_IO_ERROR;
  zurin::query::write_version(header.version, major, minor);
  return RESULT_OK;
}

}  // extern "C"
