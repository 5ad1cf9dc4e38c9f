// zurin scan --format cyclonedx: a CycloneDX 1.5 bill of materials (JSON)
// with one component per identified program.
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace zurin::cli {

struct BomComponent {
  std::string file;
  std::string name;         // the application's name in the database
  std::string version;      // "" when the program states none
  std::string supplier;     // the application's vendor; "" when it has none
  std::string md5, sha256;  // hex
  std::vector<std::pair<std::string, std::string>> properties;  // "zurin:..." names
};

Json cyclonedx_bom(const std::vector<BomComponent>& components);

}  // namespace zurin::cli
