/*
 * Converts the fetch state to and from a JSON file. Loading reads the text and hands it to the
 * parser, which turns every parsing error into one Failure; saving writes the keys the parser
 * reads, so a key must change on both sides together.
 */
#include "mirror/fetch_state.h"

#include <nlohmann/json.hpp>

#include "checked_input.h"
#include "failure.h"
#include "mirror/json_fields.h"
#include "output_file.h"

namespace zurin::mirror {

std::string state_path_for(const std::string& sig_path) { return sig_path + ".fetch-state"; }

std::optional<FetchState> load_fetch_state(const std::string& path) {
  // Only a missing file counts as no state: an empty one goes on to the parser and fails there.
  if (!cli::path_exists(path)) return std::nullopt;
  return parse_fetch_state(cli::read_whole_file_string(path), path);
}

FetchState parse_fetch_state(const std::string& text, const std::string& path) {
  try {
    auto j = nlohmann::json::parse(text);
    FetchState s;
    // The bound keeps the cast exact: 4294967295 fits, while 4294967296 would wrap to 0.
    s.version = static_cast<uint32_t>(whole_number(j.at("version"), "version", 0xFFFFFFFFu));
    s.published = j.at("published").get<std::string>();
    s.sha256 = j.at("sha256").get<std::string>();
    // value() falls back only when the key is absent; a key holding the wrong type still throws
    // and makes the state malformed.
    s.mirror = j.value("mirror", "");
    s.validators.etag = j.value("etag", "");
    s.validators.last_modified = j.value("last_modified", "");
    s.expires = j.value("expires", "");
    for (const auto& r : j.value("rotations", nlohmann::json::array())) {
      s.rotations.push_back({r.at("from").get<std::string>(), r.at("to").get<std::string>()});
    }
    s.exec_owed = j.value("exec_owed", false);
    s.last_check = j.value("last_check", "");
    s.last_result = j.value("last_result", "");
    s.last_update = j.value("last_update", "");
    return s;
  } catch (const std::exception& e) {
    cli::fail_file(path, std::string("malformed fetch state (") + e.what() +
                             "); remove it to accept any index not older than SIG");
  }
}

// Replaces the whole file, so a caller changing one field must start from a full copy of the
// state, or the rotations and the rest are lost.
void save_fetch_state(const std::string& path, const FetchState& s) {
  nlohmann::json rotations = nlohmann::json::array();
  for (const auto& r : s.rotations) rotations.push_back({{"from", r.from}, {"to", r.to}});
  nlohmann::json j{{"version", s.version},
                   {"published", s.published},
                   {"expires", s.expires},
                   {"sha256", s.sha256},
                   {"mirror", s.mirror},
                   {"etag", s.validators.etag},
                   {"last_modified", s.validators.last_modified},
                   {"rotations", rotations},
                   {"exec_owed", s.exec_owed},
                   {"last_check", s.last_check},
                   {"last_result", s.last_result},
                   {"last_update", s.last_update}};
  // A dry run reads this file without taking the lock, so it must never see it half written.
  cli::write_file_atomically(path, j.dump(2) + "\n", 0644);
}

}  // namespace zurin::mirror
