/*
 * Writes and reads the JSON statement in which one key names its successor. Parsing checks form
 * alone: a wrong format tag, a missing field, a bad key or a bad id all end in one kind of
 * refusal. Whether the statement is signed, and by which key, is left to the caller.
 */
#include "mirror/key_rotation.h"

#include <nlohmann/json.hpp>

#include "failure.h"

namespace zurin::mirror {
namespace {

constexpr const char* kFormat = "zurin-key-rotation-1";

}  // namespace

std::string rotation_file_name(const KeyId& from) {
  return "rotation-" + key_id_hex(from) + ".json";
}

std::string format_rotation(const KeyRotation& r) {
  nlohmann::json j{{"format", kFormat},
                   {"from", key_id_hex(r.from)},
                   {"to", public_key_line(r.to)},
                   {"published", r.published}};
  return j.dump(2) + "\n";
}

KeyRotation parse_rotation(std::string_view text, const std::string& what) {
  KeyRotation r;
  std::string from;
  try {
    auto j = nlohmann::json::parse(text);
    // Thrown inside the try, so the handler below turns it into the same refusal as a JSON error.
    if (j.at("format").get<std::string>() != kFormat) throw std::invalid_argument("unknown format");
    from = j.at("from").get<std::string>();
    r.published = j.at("published").get<std::string>();
    r.to = parse_public_key(j.at("to").get<std::string>(), what);
  } catch (const std::exception& e) {
    cli::fail_refused(what + ": malformed key rotation statement: " + e.what());
  }
  // The id is checked against the key that signed the statement by the
  // caller; here it is only read.
  const bool hex =
      from.size() == 16 && from.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  for (std::size_t i = 0; i < 8 && hex; ++i) {
    // The hex text has the highest byte first and the array the lowest: for "0102030405060708",
    // from[7] is 0x01 and from[0] is 0x08.
    r.from[7 - i] = static_cast<uint8_t>(std::stoi(from.substr(2 * i, 2), nullptr, 16));
  }
  // Encoding the id again must give the same text, which keeps this parser the exact inverse of
  // key_id_hex.
  if (!hex || key_id_hex(r.from) != from) {
    cli::fail_refused(what + ": malformed key rotation statement: bad \"from\" key id");
  }
  return r;
}

}  // namespace zurin::mirror
