#include "mirror/fetch_state.h"

#include <nlohmann/json.hpp>

#include "checked_input.h"
#include "failure.h"
#include "output_file.h"

namespace zurin::mirror {

std::string state_path_for(const std::string& sig_path) { return sig_path + ".fetch-state"; }

std::optional<FetchState> load_fetch_state(const std::string& path) {
  if (!cli::path_exists(path)) return std::nullopt;
  const std::string text = cli::read_whole_file_string(path);
  try {
    auto j = nlohmann::json::parse(text);
    FetchState s;
    s.version = j.at("version").get<uint32_t>();
    s.published = j.at("published").get<std::string>();
    s.sha256 = j.at("sha256").get<std::string>();
    s.mirror = j.value("mirror", "");
    s.validators.etag = j.value("etag", "");
    s.validators.last_modified = j.value("last_modified", "");
    s.expires = j.value("expires", "");
    s.keys = j.value("keys", std::vector<std::string>{});
    s.retired = j.value("retired", std::vector<std::string>{});
    s.exec_owed = j.value("exec_owed", false);
    return s;
  } catch (const std::exception& e) {
    cli::fail_file(path, std::string("malformed fetch state (") + e.what() +
                             "); remove it to accept any index not older than SIG");
  }
}

void save_fetch_state(const std::string& path, const FetchState& s) {
  nlohmann::json j{{"version", s.version},
                   {"published", s.published},
                   {"expires", s.expires},
                   {"sha256", s.sha256},
                   {"mirror", s.mirror},
                   {"etag", s.validators.etag},
                   {"last_modified", s.validators.last_modified},
                   {"keys", s.keys},
                   {"retired", s.retired},
                   {"exec_owed", s.exec_owed}};
  cli::write_file_atomically(path, j.dump(2) + "\n", 0644);
}

}  // namespace zurin::mirror
