#include "mirror/fetch_state.h"

#include <nlohmann/json.hpp>

#include "mirror/errors.h"
#include "mirror/files.h"

namespace zurin::mirror {

std::string state_path_for(const std::string& sig_path) { return sig_path + ".fetch-state"; }

std::optional<FetchState> load_fetch_state(const std::string& path) {
  if (!file_exists(path)) return std::nullopt;
  std::string text = read_file(path);
  try {
    auto j = nlohmann::json::parse(text);
    FetchState s;
    s.version = j.at("version").get<uint32_t>();
    s.published = j.at("published").get<std::string>();
    s.sha256 = j.at("sha256").get<std::string>();
    s.mirror = j.value("mirror", "");
    s.validators.etag = j.value("etag", "");
    s.validators.last_modified = j.value("last_modified", "");
    return s;
  } catch (const std::exception& e) {
    throw Failure(path + ": malformed fetch state (" + e.what() +
                  "); remove it to accept any index not older than SIG");
  }
}

void save_fetch_state(const std::string& path, const FetchState& s) {
  nlohmann::json j{{"version", s.version},
                   {"published", s.published},
                   {"sha256", s.sha256},
                   {"mirror", s.mirror},
                   {"etag", s.validators.etag},
                   {"last_modified", s.validators.last_modified}};
  write_file_atomic(path, j.dump(2) + "\n");
}

}  // namespace zurin::mirror
