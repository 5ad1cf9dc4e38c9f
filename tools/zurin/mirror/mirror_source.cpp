#include "mirror/mirror_source.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zurin::mirror {
namespace {

// A mirror served over HTTP(S): each file is the base URL, a slash and its
// name.
class HttpSource final : public MirrorSource {
 public:
  HttpSource(std::string base, HttpClient& http) : base_(std::move(base)), http_(http) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }
  std::string where(const std::string& file) const override { return base_ + "/" + file; }
  SourceResponse get(const std::string& file, std::string& body, std::size_t max_bytes,
                     const Validators* condition) override {
    return http_.get(where(file), body, max_bytes, condition);
  }
  SourceResponse download(const std::string& file, int fd, const std::string& path,
                          uint64_t expected_size) override {
    return http_.download(where(file), fd, path, expected_size, file);
  }

 private:
  std::string base_;
  HttpClient& http_;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// The scheme of `mirror` in lower case, and what follows "://"; an empty
// scheme for a plain path.
std::pair<std::string, std::string> split_address(const std::string& mirror) {
  const std::size_t colon = mirror.find("://");
  if (colon == std::string::npos) return {"", mirror};
  return {lower(mirror.substr(0, colon)), mirror.substr(colon + 3)};
}

std::string mirror_address_problem(const std::string& mirror) {
  const auto [scheme, rest] = split_address(mirror);
  if (scheme.empty()) return rest.empty() ? "is empty" : "";
  if ((scheme == "http" || scheme == "https") && !rest.empty()) return "";
  // file:///path: an empty host, then an absolute path.
  if (scheme == "file") return rest.size() > 1 && rest[0] == '/' ? "" : "is not file:///PATH";
  return "is not an http://, https:// or file:// URL, nor a folder";
}

std::unique_ptr<MirrorSource> open_mirror_source(const std::string& mirror, HttpClient& http) {
  const auto [scheme, rest] = split_address(mirror);
  if (scheme == "http" || scheme == "https") return std::make_unique<HttpSource>(mirror, http);
  return open_folder_source(rest);
}

}  // namespace zurin::mirror
