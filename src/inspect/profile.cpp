/*
 * Copies a program's version strings into the lookup inputs and joins three of them into the
 * digest source.
 */
#include "inspect/profile.h"

namespace zurin::inspect {

bool known_profile(std::string_view name) { return name == "pe-1"; }

VersionInputs profile_inputs(std::string_view, const VersionInfo& info) {
  VersionInputs in;
  in.product = info.value("ProductName");
  in.company = info.value("CompanyName");
  in.file_name = info.value("OriginalFilename");
  in.file_version = info.value("FileVersion");
  in.digest_source = in.company;
  // The NUL keeps the field boundaries: without it "AB" + "C" and "A" + "BC" would give the same
  // digest source.
  in.digest_source += '\0';
  in.digest_source += in.product;
  in.digest_source += '\0';
  in.digest_source += in.file_name;
  in.key = "pe-1";
  return in;
}

}  // namespace zurin::inspect
