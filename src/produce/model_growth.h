// What a producer adds to a source it extends (zurin harvest --into): the
// ids of texts, digests and keys that the source already has are kept, new
// ones take ids above the highest of their table, and an application
// digest or a rule that would name another application than the one it
// names already is a clash. Each call says whether its row is new, and so
// needs its line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "produce/signature_model.h"

namespace zurin::produce {

// Ids of one table: the values it has, and the next free id.
class IdTable {
 public:
  void known(const std::string& value, uint32_t id);
  // The id of `value`, and whether it is new.
  std::pair<uint32_t, bool> id(const std::string& value);

 private:
  std::map<std::string, uint32_t> ids_;
  uint32_t next_ = 1;
};

class ModelGrowth {
 public:
  // Starts from nothing, or from the rows of `base`.
  ModelGrowth() = default;
  explicit ModelGrowth(const SignatureModel& base);

  // Whether the application exists, when there is a base to tell.
  bool knows_app(uint32_t app) const { return !base_ || apps_.contains(app); }

  // Whether the digest is new for `app`; the other application it names
  // already, when it does.
  struct Added {
    bool fresh = false;
    std::optional<uint32_t> clash;
  };
  Added app_digest(const Digest& digest, uint32_t app);
  // Texts of strings 1 to 4 (`string` 0 to 3), version digests and keys
  // (the key padded to its field).
  std::pair<uint32_t, bool> text_id(int string, const std::string& text);
  std::pair<uint32_t, bool> version_digest_id(const Digest& digest);
  std::pair<uint32_t, bool> version_key_id(const std::string& padded_key);
  Added rule(const sigdb::VersionRule& rule);
  // Whether the subject (by its digest) is new for `vendor`.
  bool trusted_subject(const Digest& digest, uint32_t vendor);

  // Vendors by name, and applications by vendor and name (harvest --from):
  // one the source has keeps its id, a new one takes the next.
  std::pair<uint32_t, bool> vendor_id(const std::string& name);
  std::pair<uint32_t, bool> app_id(uint32_t vendor, const std::string& name);
  bool knows_category(uint32_t category) const { return !base_ || categories_.contains(category); }

 private:
  using RuleFields = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  static std::string key_of(const Digest& d) { return std::string(d.begin(), d.end()); }

  bool base_ = false;
  IdTable strings_[4];
  IdTable digests_, keys_;
  std::map<std::string, uint32_t> app_digests_;
  std::set<std::pair<std::string, uint32_t>> subjects_;
  std::map<RuleFields, uint32_t> rules_;
  std::set<uint32_t> apps_;
  IdTable vendors_, app_names_;
  std::set<uint32_t> categories_;
};

}  // namespace zurin::produce
