/*
 * Creates an empty context and frees it by walking the record table.
 */
#include "sigdb/engine_context.h"

#include <cstring>

#include "common/memory.h"

namespace zurin::sigdb {

EngineContext* engine_context_create() {
  void* block = mem_alloc(sizeof(EngineContext));
  if (block == nullptr) return nullptr;
  // Release reads every table pointer, so none may start out indeterminate.
  std::memset(block, 0, sizeof(EngineContext));
  return static_cast<EngineContext*>(block);
}

void engine_context_release(EngineContext* c) {
  if (c == nullptr) return;
  for_each_record([c]<std::size_t I>() {
    mem_free(c->*context_field<kRecordKinds[I].type>().entries);
  });
  // Goes last: the loop reads the table pointers from this block.
  mem_free(c);
}

}  // namespace zurin::sigdb
