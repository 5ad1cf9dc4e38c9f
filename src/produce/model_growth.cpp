/*
 * Hands out ids for rows being added to a model, reusing the id of a value that is already there.
 * The constructor loads the base model's rows into lookup tables, and each later call looks in the
 * same tables and adds what it does not find. A value added by one call is therefore known to the
 * next, and repeated input yields a new row once.
 */
#include "produce/model_growth.h"

namespace zurin::produce {
namespace {

std::string app_key(uint32_t vendor, const std::string& name) {
  // The zero byte ends the vendor's digits, so that vendor 1 with name "2x" and vendor 12 with
  // name "x" get different keys.
  return std::to_string(vendor) + '\0' + name;
}

}  // namespace

void IdTable::known(const std::string& value, uint32_t id) {
  ids_.emplace(value, id);
  // Ids need not be dense or in order: after 7 and then 3, the next new id is 8. A repeated value
  // keeps its first id, but its other id still raises next_, so that id is not handed out again.
  if (id >= next_) next_ = id + 1;
}

std::pair<uint32_t, bool> IdTable::id(const std::string& value) {
  const auto found = ids_.find(value);
  if (found != ids_.end()) return {found->second, false};
  const uint32_t id = next_++;
  ids_.emplace(value, id);
  return {id, true};
}

ModelGrowth::ModelGrowth(const SignatureModel& m) : base_(true) {
  const auto texts = [](IdTable& table, const std::vector<NamedRow>& rows) {
    for (const NamedRow& r : rows) table.known(r.name, r.id);
  };
  texts(strings_[0], m.products);
  texts(strings_[1], m.companies);
  texts(strings_[2], m.file_names);
  texts(strings_[3], m.file_versions);
  for (const DigestRow& r : m.version_digests) digests_.known(key_of(r.digest), r.id);
  for (const KeyRow& r : m.version_keys) keys_.known(std::string(r.key.begin(), r.key.end()), r.id);
  for (const DigestRow& r : m.app_digests) app_digests_.emplace(key_of(r.digest), r.id);
  for (const DigestRow& r : m.trusted_subjects) subjects_.insert({key_of(r.digest), r.id});
  for (const RuleRow& r : m.rules) {
    const sigdb::VersionRule& v = r.rule;
    rules_.emplace(
        RuleFields{v.key_id, v.digest_id, v.string1_id, v.string2_id, v.string3_id, v.string4_id},
        v.app_id);
  }
  for (const AppRow& a : m.apps) {
    apps_.insert(a.id);
    app_names_.known(app_key(a.vendor, a.name), a.id);
  }
  texts(vendors_, m.vendors);
  for (const NamedRow& c : m.categories) categories_.insert(c.id);
}

ModelGrowth::Added ModelGrowth::app_digest(const Digest& digest, uint32_t app) {
  const auto [at, fresh] = app_digests_.emplace(key_of(digest), app);
  // The first application stays in the map on a clash. The same digest for the same application is
  // neither fresh nor a clash.
  if (!fresh && at->second != app) return {false, at->second};
  return {fresh, std::nullopt};
}

std::pair<uint32_t, bool> ModelGrowth::text_id(int string, const std::string& text) {
  return strings_[string].id(text);
}

std::pair<uint32_t, bool> ModelGrowth::version_digest_id(const Digest& digest) {
  return digests_.id(key_of(digest));
}

std::pair<uint32_t, bool> ModelGrowth::version_key_id(const std::string& padded_key) {
  // Known keys were stored at full field width, so an unpadded key would not match its own row and
  // would get a second id.
  return keys_.id(padded_key);
}

ModelGrowth::Added ModelGrowth::rule(const sigdb::VersionRule& v) {
  const RuleFields fields{v.key_id,     v.digest_id,  v.string1_id,
                          v.string2_id, v.string3_id, v.string4_id};
  const auto [at, fresh] = rules_.emplace(fields, v.app_id);
  if (!fresh && at->second != v.app_id) return {false, at->second};
  return {fresh, std::nullopt};
}

bool ModelGrowth::trusted_subject(const Digest& digest, uint32_t vendor) {
  return subjects_.insert({key_of(digest), vendor}).second;
}

std::pair<uint32_t, bool> ModelGrowth::vendor_id(const std::string& name) {
  return vendors_.id(name);
}

std::pair<uint32_t, bool> ModelGrowth::app_id(uint32_t vendor, const std::string& name) {
  const std::pair<uint32_t, bool> id = app_names_.id(app_key(vendor, name));
  // Lets knows_app() accept the application from now on, even when it was not in the base.
  apps_.insert(id.first);
  return id;
}

}  // namespace zurin::produce
