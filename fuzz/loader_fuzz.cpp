// Any bytes as a signature file: the load returns a result code, never
// crashes or reads out of bounds, and a failed load leaks nothing.
#include <cstdint>

#include "fuzz_file.h"
#include "sigdb/loaded_database.h"
#include "sigdb/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size);
  zurin::sigdb::LoadedDatabase* context = zurin::sigdb::loaded_database_create();
  const int result = zurin::sigdb::load_signature_file(file.path(), context);
  if (result != RESULT_OK && result != RESULT_IO_ERROR && result != RESULT_BAD_FORMAT &&
      result != RESULT_NO_MEMORY) {
    __builtin_trap();
  }
  zurin::sigdb::loaded_database_release(context);
  return 0;
}
