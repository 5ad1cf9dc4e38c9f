// A profile: which facts of a program become the six inputs of
// zurin_get_appid_from_versioninfo. The producer (zurin harvest) and the
// host (zurin scan, versioninfo --file) both call the one function here, so
// a database built from programs answers for the same programs.
//
// Profile pe-1, from the chosen string table of the version resource
// (VersionInfo::chosen):
//
//   product (string1)       ProductName
//   company (string2)       CompanyName
//   file name (string3)     OriginalFilename
//   file version (string4)  FileVersion (the string, as stored)
//   digest source           CompanyName, NUL, ProductName, NUL, OriginalFilename (UTF-8)
//   key                     the 4 bytes "pe-1"
//
// Why: the first three strings and the digest source name a product and
// one of its files, and stay the same from build to build, so a rule that
// leaves the file version open names every build. None of them depends on
// a signature, so an unsigned program has the same inputs as a signed one.
// The digest source holds the three names in full, with no limit of length
// and no trimming: it pins what the 127-byte string tables cannot hold, and
// a program the database does not know ends its lookup at the digest table.
// The key names the profile, so a later profile (key "pe-2") can live in the
// same database beside rules built for this one. Missing strings are empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "inspect/version_info.h"

namespace zurin::inspect {

// The six inputs, in the order of zurin_get_appid_from_versioninfo: its
// string1 to string4 are product, company, file_name and file_version.
struct VersionInputs {
  std::string product, company, file_name, file_version;
  std::string digest_source;
  std::string key;
};

// A profile of this build: its name, its inputs, and a line for --help.
struct Profile {
  std::string_view name;
  VersionInputs (*inputs)(const VersionInfo& info);
  std::string_view summary;
};

VersionInputs pe1_inputs(const VersionInfo& info);

// Every profile this build knows, the default first. A new profile is a row
// here, its inputs function, and its paragraph in zurin(1).
inline constexpr Profile kProfiles[] = {
    {"pe-1", pe1_inputs,
     "ProductName, CompanyName, OriginalFilename and FileVersion of the chosen string table"},
};
inline constexpr const Profile& kDefaultProfile = kProfiles[0];

// The profile called `name`; null when this build knows none.
const Profile* find_profile(std::string_view name);
// "pe-1, pe-2": the names, for messages and help.
std::string profile_names();

}  // namespace zurin::inspect
