/*
 * Builds a CycloneDX 1.5 document as a JSON value and leaves printing it to the caller. Each
 * component is converted on its own, the scanned paths are joined into the name of the metadata
 * component, and both go into one envelope. The envelope takes a random serial number and the
 * current time, so two calls with equal input give different documents. Text that is not valid
 * UTF-8 is additionally kept as hex in a property.
 */
#include "cyclonedx.h"

#include <zurin.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "output.h"
#include "produce/message_text.h"

namespace zurin::cli {
namespace {

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // Writes into a local structure, not the static one gmtime shares. The conversion must be to
  // UTC, because the Z in the format below is a fixed letter that claims it.
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// A random (version 4) UUID: each document is a new BOM.
std::string random_uuid() {
  std::random_device source;
  uint8_t bytes[16];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(source());
  // The high half of byte 6 becomes 4, the version: 0xAB turns into 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, the variant: 0xFF turns into 0xBF.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  // Holds 32 hex digits, 4 hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// JSON strings are UTF-8, and bytes outside it print as U+FFFD. The
// schema allows no twin members, so such a text's bytes go in a property
// of its own: zurin:name-hex for the name, and so on.
void keep_bytes(Json& properties, const char* field, const std::string& text) {
  if (produce::is_utf8(text)) return;
  properties.push_back(
      {{"name", std::string("zurin:") + field + "-hex"},
       {"value", hex(reinterpret_cast<const uint8_t*>(text.data()), text.size())}});
}

Json component_json(const BomComponent& c) {
  // The reference comes from the content's hash, so it is the same in each document. References
  // must be unique within a BOM, so callers need to pass one component per hash and list further
  // copies as occurrences.
  Json component{{"type", "application"}, {"bom-ref", "sha256:" + c.sha256}, {"name", c.name}};
  // Empty optional fields are left out, so a reader can tell unknown from known.
  if (!c.version.empty()) component["version"] = c.version;
  if (!c.description.empty()) component["description"] = c.description;
  if (!c.supplier.empty()) component["supplier"] = {{"name", c.supplier}};
  component["hashes"] = Json::array({{{"alg", "MD5"}, {"content", c.md5}},
                                     {{"alg", "SHA-1"}, {"content", c.sha1}},
                                     {{"alg", "SHA-256"}, {"content", c.sha256}}});
  Json properties = Json::array();
  for (const auto& [name, value] : c.properties) {
    properties.push_back({{"name", name}, {"value", value}});
  }
  keep_bytes(properties, "name", c.name);
  keep_bytes(properties, "version", c.version);
  keep_bytes(properties, "description", c.description);
  keep_bytes(properties, "supplier", c.supplier);
  component["properties"] = properties;
  Json occurrences = Json::array();
  for (const std::string& path : c.occurrences) occurrences.push_back({{"location", path}});
  component["evidence"] = {{"occurrences", occurrences}};
  return component;
}

}  // namespace

Json cyclonedx_bom(const std::vector<BomComponent>& components,
                   const std::vector<std::string>& scanned) {
  Json list = Json::array();
  for (const BomComponent& c : components) list.push_back(component_json(c));
  std::string subject;
  // The paths "a" and "b" give the name "a, b".
  for (const std::string& path : scanned) subject += (subject.empty() ? "" : ", ") + path;
  Json scanned_component{{"type", "file"}, {"bom-ref", "scanned"}, {"name", subject}};
  Json subject_properties = Json::array();
  keep_bytes(subject_properties, "name", subject);
  // Added only when the joined name needed its bytes kept; component_json, by contrast, writes its
  // list even if empty.
  if (!subject_properties.empty()) scanned_component["properties"] = subject_properties;
  return Json{{"bomFormat", "CycloneDX"},
              {"specVersion", "1.5"},
              {"serialNumber", "urn:uuid:" + random_uuid()},
              {"version", 1},
              {"metadata",
               {{"timestamp", utc_now()},
                {"tools",
                 {{"components", Json::array({{{"type", "application"},
                                               {"name", "zurin"},
                                               {"version", ZURIN_VERSION_STRING}}})}}},
                {"component", scanned_component}}},
              {"components", list}};
}

}  // namespace zurin::cli
