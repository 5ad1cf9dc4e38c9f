#include "sigdb/engine_context.h"

#include <cstring>

#include "common/memory.h"

namespace zurin::sigdb {

EngineContext* engine_context_create() {
  void* block = mem_alloc(sizeof(EngineContext));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(EngineContext));
  return static_cast<EngineContext*>(block);
}

void engine_context_release(EngineContext* c) {
  if (c == nullptr) return;
  mem_free(c->categories);
  mem_free(c->groups);
  mem_free(c->group_membership);
  mem_free(c->vendors);
  mem_free(c->apps);
  mem_free(c->app_digests);
  mem_free(c->trusted_vendor_version);
  mem_free(c->trusted_vendors);
  mem_free(c->trusted_subjects);
  mem_free(c->string1);
  mem_free(c->string3);
  mem_free(c->string4);
  mem_free(c->version_digests);
  mem_free(c->string2);
  mem_free(c->version_keys);
  mem_free(c->version_rules);
  mem_free(c);
}

}  // namespace zurin::sigdb
