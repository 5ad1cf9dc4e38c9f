// zurin scan --format cyclonedx: a CycloneDX 1.5 bill of materials (JSON)
// with one component per program found, identified or not: the same bytes
// at several paths are one component with every path among its
// occurrences.
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace zurin::cli {

struct BomComponent {
  std::string name;                      // ProductName, else the file's name
  std::string version;                   // ProductVersion, else FileVersion; "" when none
  std::string supplier;                  // CompanyName; "" when none
  std::string description;               // FileDescription; "" when none
  std::string md5, sha1, sha256;         // hex
  std::vector<std::string> occurrences;  // every path where the bytes were found
  std::vector<std::pair<std::string, std::string>> properties;  // "zurin:..." names
};

// The document: a fresh serialNumber (urn:uuid), the time, zurin as the
// tool, and `scanned` (the paths given) as what it describes.
Json cyclonedx_bom(const std::vector<BomComponent>& components,
                   const std::vector<std::string>& scanned);

}  // namespace zurin::cli
