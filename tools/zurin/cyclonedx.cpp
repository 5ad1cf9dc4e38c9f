#include "cyclonedx.h"

#include <zurin.h>

#include <ctime>

namespace zurin::cli {
namespace {

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

Json cyclonedx_bom(const std::vector<BomComponent>& components) {
  Json list = Json::array();
  std::size_t n = 0;
  for (const BomComponent& c : components) {
    Json component{
        {"type", "application"}, {"bom-ref", "file-" + std::to_string(++n)}, {"name", c.name}};
    if (!c.version.empty()) component["version"] = c.version;
    if (!c.supplier.empty()) component["supplier"] = {{"name", c.supplier}};
    component["hashes"] = Json::array(
        {{{"alg", "MD5"}, {"content", c.md5}}, {{"alg", "SHA-256"}, {"content", c.sha256}}});
    Json properties = Json::array();
    for (const auto& [name, value] : c.properties) {
      properties.push_back({{"name", name}, {"value", value}});
    }
    component["properties"] = properties;
    component["evidence"] = {{"occurrences", Json::array({{{"location", c.file}}})}};
    list.push_back(component);
  }
  return Json{{"bomFormat", "CycloneDX"},
              {"specVersion", "1.5"},
              {"version", 1},
              {"metadata",
               {{"timestamp", utc_now()},
                {"tools",
                 {{"components", Json::array({{{"type", "application"},
                                               {"name", "zurin"},
                                               {"version", ZURIN_VERSION_STRING}}})}}}}},
              {"components", list}};
}

}  // namespace zurin::cli
