// What patch and update check around the library's patch calls, so that a
// failure names the file and the reason: the signature file as patching
// checks it, the delta's header, checksum and base version, and the result.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zurin::cli {

// Throws Failure (exit status 3) when the signature file at `sig` cannot be
// patched: unusable, not a signature file, or damaged as patching checks it
// (over the whole file). Returns its version word.
uint32_t require_patchable_signature(const std::string& sig);
// The same on the file's bytes, read already.
uint32_t require_patchable_signature(const std::string& sig, std::span<const uint8_t> bytes);

// Throws Failure when the delta at `delta` is unusable or damaged, or was
// made for another version than `sig_version`. Returns the version word it
// says it makes.
uint32_t require_delta_for(const std::string& delta, uint32_t sig_version, const std::string& sig);

// Prints a warning (stderr) when `path`, a patched result, is not a valid
// signature file; it is kept all the same. True when it is valid.
bool warn_unless_valid_signature(const std::string& path);

}  // namespace zurin::cli
