// What a fetch may replace: SIG, or the database a SIG link points to, in a
// folder that no other user can prepare against it. OpenSSH and sudo refuse
// files that another user can write for the same reason: as root, fetch
// would otherwise replace whatever such a user points it at.
#pragma once

#include <string>

namespace zurin::mirror {

// Throws Failure (exit status 3, nothing changed) when
// - `sig` is a symbolic link to something that is neither missing nor a
//   signature database (`target` is the file behind it);
// - fetch runs as root and the folder of `sig` or of `target` can be
//   written by a user other than root and SIG's owner: owned by another
//   user, or writable by its group or by everyone.
void check_sig_is_ours(const std::string& sig, const std::string& target);

}  // namespace zurin::mirror
