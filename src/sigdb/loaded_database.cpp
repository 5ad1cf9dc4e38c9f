#include "sigdb/loaded_database.h"

#include <cstring>

#include "common/memory.h"

namespace zurin::sigdb {

LoadedDatabase* loaded_database_create() {
  void* block = mem_alloc(sizeof(LoadedDatabase));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(LoadedDatabase));
  return static_cast<LoadedDatabase*>(block);
}

void loaded_database_release(LoadedDatabase* c) {
  if (c == nullptr) return;
  for_each_record(
      [c]<std::size_t I>() { mem_free(c->*database_field<kRecordKinds[I].type>().entries); });
  mem_free(c);
}

}  // namespace zurin::sigdb
