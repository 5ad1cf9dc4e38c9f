/*
 * Gathers the version strings that identify a program, and searches kProfiles in table order by
 * exact name.
 */
#include "inspect/profile.h"

namespace zurin::inspect {

VersionInputs pe1_inputs(const VersionInfo& info) {
  VersionInputs in;
  in.product = info.value("ProductName");
  in.company = info.value("CompanyName");
  in.file_name = info.value("OriginalFilename");
  in.file_version = info.value("FileVersion");
  // The NUL separators keep the field borders in the digest source: "AB" with "C" and "A" with
  // "BC" would otherwise join to the same bytes.
  in.digest_source = in.company;
  in.digest_source += '\0';
  in.digest_source += in.product;
  in.digest_source += '\0';
  in.digest_source += in.file_name;
  in.key = "pe-1";
  return in;
}

const Profile* find_profile(std::string_view name) {
  for (const Profile& p : kProfiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string profile_names() {
  std::string names;
  for (const Profile& p : kProfiles) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

}  // namespace zurin::inspect
