/*
 * Starts libsodium on the first call and remembers the outcome, so later calls return at once or
 * throw again.
 */
#include "mirror/sodium_init.h"

#include <sodium.h>

#include "failure.h"

namespace zurin::mirror {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready)
    throw cli::Failure(cli::kExitFile, "libsodium cannot start (no source of randomness)");
}

}  // namespace zurin::mirror
