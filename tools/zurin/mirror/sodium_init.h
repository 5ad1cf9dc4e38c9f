// libsodium must be initialised once before its first use; every entry point
// of this folder that uses it calls this first.
#pragma once

namespace zurin::mirror {

// Throws Failure if libsodium cannot start (no source of randomness).
void ensure_sodium();

}  // namespace zurin::mirror
