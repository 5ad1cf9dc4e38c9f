// The process-wide state of the engine.
//
// Invariants:
//  - The engine lock (platform.h) exists before any export can run: on POSIX
//    it is constant-initialised, on Windows the DLL's process attach creates
//    it. It is never taken twice by one thread and no other lock exists.
//  - The loaded context is written only with the engine lock held and is
//    published (release) only once fully loaded; the handle rule reads it
//    without the lock (acquire). It is null while nothing is loaded.
//  - The reference count is touched only under the lock and means something
//    only while a context is loaded.
#pragma once

#include <mutex>

#include "common/platform.h"
#include "sigdb/loaded_database.h"
#include "zurin.h"

namespace zurin::engine {

platform::EngineLock& engine_lock();

// The handle rule, the first step of every query: the loaded context when a
// context is loaded and `handle` equals it, else null (the query then returns
// RESULT_INVALID_ARGUMENT and writes nothing). Takes no lock; the loaded
// context is read once, and the query works on what this returned.
const sigdb::LoadedDatabase* handle_rule(zurin_handle handle);

// The loaded context, or null when nothing is loaded (for diagnostics and
// tests; queries go through handle_rule()).
const sigdb::LoadedDatabase* loaded_context();

}  // namespace zurin::engine
