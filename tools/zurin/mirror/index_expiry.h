// When a signed index may be taken: it carries an expiry, at most 366 days
// ahead (the longest `publish --valid-for`), that has not passed. An index
// without one is an older publisher's, taken only when the host allows it.
#pragma once

#include <string>

namespace zurin::mirror {

// Why an index with `expires` (its text; empty: none) is refused now, or
// "". `what` names the index in the reason.
std::string expiry_refusal(const std::string& what, const std::string& expires,
                           bool allow_no_expiry);

}  // namespace zurin::mirror
