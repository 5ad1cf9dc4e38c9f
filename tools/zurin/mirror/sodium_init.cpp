#include "mirror/sodium_init.h"

#include <sodium.h>

#include "mirror/errors.h"

namespace zurin::mirror {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Failure("libsodium cannot start (no source of randomness)");
}

}  // namespace zurin::mirror
