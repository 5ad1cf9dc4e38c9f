#include "ident/versioninfo_trace.h"

namespace zurin::ident {
namespace trace_detail {

// The number of threads with a trace set: while it is 0, event points skip
// the thread-local lookup.
std::atomic<uint32_t> threads_tracing{0};

namespace {
thread_local VersioninfoTrace* current = nullptr;
}  // namespace

VersioninfoTrace* this_thread_trace() { return current; }

}  // namespace trace_detail

void set_versioninfo_trace(VersioninfoTrace* trace) {
  VersioninfoTrace*& current = trace_detail::current;
  if (current == nullptr && trace != nullptr) {
    trace_detail::threads_tracing.fetch_add(1, std::memory_order_relaxed);
  } else if (current != nullptr && trace == nullptr) {
    trace_detail::threads_tracing.fetch_sub(1, std::memory_order_relaxed);
  }
  current = trace;
}

}  // namespace zurin::ident
