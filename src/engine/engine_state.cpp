/*
 * Keeps one loaded database for the whole process and hands out its address as the handle. The
 * first successful init loads it, later ones only raise a count, and the shutdown that brings the
 * count to 0 unpublishes and releases it.
 */
#include "engine/engine_state.h"

#include <atomic>
#include <cstdint>

#include "sigdb/loader.h"

namespace zurin::engine {
namespace {

// std::atomic has a constexpr constructor: it is ready before any dynamic
// initialisation, hence before any export can be called; so is the engine
// lock (platform.h).
constinit std::atomic<sigdb::LoadedDatabase*> g_loaded{nullptr};
constinit int32_t g_reference_count = 0;  // guarded by the engine lock

}  // namespace

platform::EngineLock& engine_lock() { return platform::engine_lock(); }

const sigdb::LoadedDatabase* loaded_context() { return g_loaded.load(std::memory_order_acquire); }

const sigdb::LoadedDatabase* handle_rule(zurin_handle handle) {
  const sigdb::LoadedDatabase* loaded = loaded_context();
  // The handle is only compared, not dereferenced; without the null test, a null handle would
  // match while nothing is loaded.
  if (loaded == nullptr || handle != loaded) return nullptr;
  return loaded;
}

}  // namespace zurin::engine

using zurin::engine::g_loaded;
using zurin::engine::g_reference_count;

extern "C" {

ZURIN_API int ZURIN_CALL zurin_init(const char* path, zurin_handle* out_handle) {
  if (path == nullptr || out_handle == nullptr) return RESULT_INVALID_ARGUMENT;

  std::lock_guard lock(zurin::engine::engine_lock());
  // Relaxed is enough: the pointer is stored only under the lock held here, which already orders
  // those writes.
  if (zurin::sigdb::LoadedDatabase* loaded = g_loaded.load(std::memory_order_relaxed)) {
    // Shared whatever `path` names: the file is not even opened.
    ++g_reference_count;
    *out_handle = loaded;
    return RESULT_OK;
  }

  zurin::sigdb::LoadedDatabase* context = zurin::sigdb::loaded_database_create();
  if (context == nullptr) return RESULT_NO_MEMORY;
  const int result = zurin::sigdb::load_signature_file(path, context);
  if (result != RESULT_OK) {
    // Not yet published, so no query has seen this context; `*out_handle` stays unwritten and a
    // later init can try again.
    zurin::sigdb::loaded_database_release(context);
    return result;
  }
  g_reference_count = 1;
  g_loaded.store(context, std::memory_order_release);
  *out_handle = context;
  return RESULT_OK;
}

ZURIN_API int ZURIN_CALL zurin_shutdown(zurin_handle handle) {
  std::lock_guard lock(zurin::engine::engine_lock());
  zurin::sigdb::LoadedDatabase* loaded = g_loaded.load(std::memory_order_relaxed);
  if (loaded == nullptr || handle != loaded) return RESULT_INVALID_ARGUMENT;
  // Two inits and two shutdowns take the count through 1, 2, 1, 0.
  if (--g_reference_count == 0) {
    // Cleared before the release, so the handle rule stops handing out the context before it goes.
    g_loaded.store(nullptr, std::memory_order_release);
    zurin::sigdb::loaded_database_release(loaded);
  }
  return RESULT_OK;
}

ZURIN_API int ZURIN_CALL zurin_get_engine_version(uint32_t* major, uint32_t* minor,
                                                  uint32_t* patch) {
  // Null skips that part; neither the lock nor a loaded context is needed.
  if (major != nullptr) *major = ZURIN_VERSION_MAJOR;
  if (minor != nullptr) *minor = ZURIN_VERSION_MINOR;
  if (patch != nullptr) *patch = ZURIN_VERSION_PATCH;
  return RESULT_OK;
}

}  // extern "C"
