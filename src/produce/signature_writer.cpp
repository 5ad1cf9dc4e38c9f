#include "produce/signature_writer.h"

#include <algorithm>
#include <cstring>

#include "produce/entry_encoding.h"
#include "produce/file_writer.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

Bytes named_payload(const std::vector<NamedRow>& rows, bool long_names) {
  Bytes out;
  out.reserve(rows.size() * (long_names ? sizeof(LongNameEntry) : sizeof(NamedEntry)));
  for (const NamedRow& r : rows) {
    if (long_names) {
      append_long_name_entry(out, r.id, r.name);
    } else {
      append_named_entry(out, r.id, r.name);
    }
  }
  return out;
}

Bytes digest_payload(const std::vector<DigestRow>& rows) {
  Bytes out;
  out.reserve(rows.size() * sizeof(DigestEntry));
  for (const DigestRow& r : rows) append_digest_entry(out, r.digest, r.id);
  return out;
}

}  // namespace

Bytes write_signature(const SignatureModel& m) {
  SignatureFileWriter w(kSignatureMagic);
  w.set_version(m.version);
  auto table = [&w](uint16_t type, std::size_t rows, const Bytes& payload) {
    if (rows > 0) w.add_record(type, payload);
  };

  table(RECORD_CATEGORIES, m.categories.size(), named_payload(m.categories, false));
  table(RECORD_GROUPS, m.groups.size(), named_payload(m.groups, false));
  {
    Bytes p;
    for (const MemberRow& r : m.membership) append_group_entry(p, r.group_id, r.categories);
    table(RECORD_GROUP_MEMBERSHIP, m.membership.size(), p);
  }
  table(RECORD_VENDORS, m.vendors.size(), named_payload(m.vendors, false));
  {
    Bytes p;
    p.reserve(m.apps.size() * sizeof(AppEntry));
    for (const AppRow& r : m.apps) append_app_entry(p, r.id, r.name, r.attribute1, r.attribute2);
    table(RECORD_APPS, m.apps.size(), p);
  }
  {
    std::vector<DigestRow> sorted = m.app_digests;
    std::stable_sort(sorted.begin(), sorted.end(), [](const DigestRow& a, const DigestRow& b) {
      return std::memcmp(a.digest.data(), b.digest.data(), kDigestSize) < 0;
    });
    table(RECORD_APP_DIGESTS, sorted.size(), digest_payload(sorted));
  }
  table(RECORD_TRUSTED_VENDORS, m.trusted_vendors.size(), named_payload(m.trusted_vendors, false));
  table(RECORD_TRUSTED_SUBJECTS, m.trusted_subjects.size(), digest_payload(m.trusted_subjects));
  table(RECORD_VERSIONINFO_STRING1, m.string1.size(), named_payload(m.string1, true));
  table(RECORD_VERSIONINFO_STRING3, m.string3.size(), named_payload(m.string3, true));
  table(RECORD_VERSIONINFO_STRING4, m.string4.size(), named_payload(m.string4, false));
  {
    Bytes p;
    for (const DigestRow& r : m.version_digests) append_id_digest_entry(p, r.id, r.digest);
    table(RECORD_VERSIONINFO_DIGESTS, m.version_digests.size(), p);
  }
  table(RECORD_VERSIONINFO_STRING2, m.string2.size(), named_payload(m.string2, true));
  {
    Bytes p;
    for (const KeyRow& r : m.version_keys) append_key_entry(p, r.id, r.key);
    table(RECORD_VERSIONINFO_KEYS, m.version_keys.size(), p);
  }
  {
    Bytes p;
    for (const RuleRow& r : m.rules) append_version_rule(p, r.rule);
    table(RECORD_VERSIONINFO_RULES, m.rules.size(), p);
  }
  if (m.trusted_vendor_version) {
    Bytes p;
    append_u32(p, *m.trusted_vendor_version);
    w.add_record(RECORD_TRUSTED_VENDOR_VERSION, p);
  }
  return w.finish();
}

}  // namespace zurin::produce
