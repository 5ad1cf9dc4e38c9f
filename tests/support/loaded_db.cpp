/*
 * Writes the file, loads it, and shuts down only after a successful load.
 */
#include "support/loaded_db.h"

namespace zurin::test {

LoadedDb::LoadedDb(const Bytes& file) : path_(dir_.write("db.zrnl", file)) {
  result_ = zurin_init(path_.c_str(), &handle_);
}

LoadedDb::~LoadedDb() {
  if (result_ == RESULT_OK) zurin_shutdown(handle_);
}

}  // namespace zurin::test
