#include "inspect/profile.h"

namespace zurin::inspect {

bool known_profile(std::string_view name) { return name == "pe-1"; }

VersionInputs profile_inputs(std::string_view, const VersionInfo& info) {
  VersionInputs in;
  in.string1 = info.value("ProductName");
  in.string2 = info.value("CompanyName");
  in.string3 = info.value("OriginalFilename");
  in.string4 = info.value("FileVersion");
  in.digest_source = in.string2;
  in.digest_source += '\0';
  in.digest_source += in.string1;
  in.digest_source += '\0';
  in.digest_source += in.string3;
  in.key = "pe-1";
  return in;
}

}  // namespace zurin::inspect
