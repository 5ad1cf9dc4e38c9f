// The two version readers: the trusted-vendor data's version in the loaded
// database, and the version word in the header of a signature file on disk.
#include <cstdio>

#include "common/byte_order.h"
#include "common/c_file.h"
#include "engine/engine_state.h"
#include "query/version_word.h"
#include "sigdb/format.h"
#include "zurin.h"

extern "C" {

ZURIN_API int zurin_get_trusted_vendor_version(zurin_handle handle, uint32_t* major,
                                               uint32_t* minor) {
  const zurin::sigdb::EngineContext* context = zurin::engine::handle_rule(handle);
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

// Needs no handle and takes no lock. The header is not validated: any file
// of at least 32 bytes answers with its bytes 4 to 7. A directory opens as a
// stream on this platform but cannot be read, so it is an I/O error too.
ZURIN_API int zurin_get_sigversion(const char* path, uint32_t* major, uint32_t* minor) {
  if (path == nullptr || major == nullptr || minor == nullptr) return RESULT_INVALID_ARGUMENT;
  const zurin::CFile file(std::fopen(path, "rb"));
  if (!file) return RESULT_IO_ERROR;
  // Unbuffered, so the stream asks the system for the header alone rather
  // than a block of read-ahead.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  zurin::sigdb::SignatureFileHeader header;
  if (std::fread(&header, 1, sizeof header, file.get()) != sizeof header) return RESULT_IO_ERROR;
  zurin::query::write_version(header.version, major, minor);
  return RESULT_OK;
}

}  // extern "C"
