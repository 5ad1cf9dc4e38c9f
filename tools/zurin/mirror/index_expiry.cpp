/*
 * Decides whether an index may still be taken, given its expiry text and the host's clock.
 * expiry_refusal returns a reason instead of throwing, and an empty string means accepted. The
 * text goes through parse_utc, so the comparisons are between seconds since the epoch.
 */
#include "mirror/index_expiry.h"

#include <ctime>
#include <optional>

#include "mirror/mirror_index.h"

namespace zurin::mirror {
namespace {

std::string age_text(std::time_t seconds) {
  // A unit is used from two upwards, so only seconds need a singular: 172800 gives "2 days",
  // 172799 gives "47 hours".
  if (seconds >= 2 * 86400) return std::to_string(seconds / 86400) + " days";
  if (seconds >= 2 * 3600) return std::to_string(seconds / 3600) + " hours";
  if (seconds >= 120) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The longest validity publish signs, and how far a host's clock may lag
// the publisher's before an index that long seems longer.
constexpr std::time_t kMaxValidity = 366 * 86400;
constexpr std::time_t kClockSlack = 86400;

}  // namespace

std::string expiry_refusal(const std::string& what, const std::string& expires,
                           bool allow_no_expiry) {
  if (expires.empty()) {
    // The allowance covers an absent expiry only; one that is present is still checked below.
    if (allow_no_expiry) return "";
    return what +
           ": the index has no expiry, so it could be replayed for ever; refused "
           "(--allow-no-expiry accepts a mirror published before expiries)";
  }
  const std::optional<std::time_t> at = parse_utc(expires);
  const std::time_t now = std::time(nullptr);
  if (!at) return what + ": its expiry '" + expires + "' cannot be read; refused";
  if (*at - now > kMaxValidity + kClockSlack) {
    return what + ": expires at " + expires + ", more than 366 days ahead; refused";
  }
  // An expiry equal to the present second already counts as passed.
  if (*at > now) return "";
  return what + ": expired at " + expires + " (" + age_text(now - *at) +
         " ago); the mirror may be frozen (serving an old index); refused";
}

}  // namespace zurin::mirror
