// zurin: the command-line face of the engine.
//
//   zurin info SIG                      versions and table sizes
//   zurin list SIG categories|groups|vendors|apps|trusted-vendors
//   zurin app SIG DIGEST                application of a 16-byte file digest (32 hex digits)
//   zurin identify SIG [--string1 S] [--string2 S] [--string3 S] [--string4 S]
//                      --digest-source S [--key HEX]
//   zurin trusted SIG SUBJECT           is the subject a trusted vendor's?
//   zurin version FILE                  version word of any signature or delta file
//   zurin patch SIG DELTA OUT           write SIG patched by DELTA to OUT
//   zurin update SIG DELTA-DIR NAME...  patch SIG in place with the named deltas, in order
//
// Exit status: 0 on success, 1 when the engine reports a failure (its result
// code is printed), 2 for a usage error.
#include <zurin.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

int fail(const std::string& what, int r) {
  std::fprintf(stderr, "zurin: %s: %s (%d)\n", what.c_str(), zurin_result_name(r), r);
  return 1;
}

const char kUsage[] =
    "usage: zurin info SIG\n"
    "       zurin list SIG categories|groups|vendors|apps|trusted-vendors\n"
    "       zurin app SIG DIGEST\n"
    "       zurin identify SIG [--string1 S] [--string2 S] [--string3 S] [--string4 S]\n"
    "                          --digest-source S [--key HEX]\n"
    "       zurin trusted SIG SUBJECT\n"
    "       zurin version FILE\n"
    "       zurin patch SIG DELTA OUT\n"
    "       zurin update SIG DELTA-DIR NAME...\n"
    "       zurin --help | --version\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool parse_hex(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1 ||
        !std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
      return false;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The loaded database for one command; released on every path.
class Database {
 public:
  explicit Database(const std::string& path) : result_(zurin_init(path.c_str(), &handle_)) {}
  ~Database() {
    if (result_ == RESULT_OK) zurin_shutdown(handle_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  int result() const { return result_; }
  zurin_handle handle() const { return handle_; }

 private:
  zurin_handle handle_ = nullptr;
  int result_;
};

using ListFn = int (*)(zurin_handle, void*, uint32_t*);

// The size-in/size-out protocol: ask for the size, then copy.
int fetch(zurin_handle db, ListFn fn, std::vector<uint8_t>& out) {
  uint32_t size = 0;
  int r = fn(db, nullptr, &size);
  out.clear();
  if (r == RESULT_OK) return RESULT_OK;  // an empty list
  if (r != RESULT_BUFFER_TOO_SMALL) return r;
  out.resize(size);
  if (size == 0) return RESULT_OK;
  return fn(db, out.data(), &size);
}

std::string name_of(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

int cmd_info(const Args& a) {
  if (a.size() != 1) return usage();
  uint32_t major = 0, minor = 0;
  int r = zurin_get_sigversion(a[0].c_str(), &major, &minor);
  if (r != RESULT_OK) return fail(a[0], r);
  Database db(a[0]);
  if (db.result() != RESULT_OK) return fail(a[0], db.result());
  std::printf("signature version   %u.%u\n", major, minor);
  if (zurin_get_trusted_vendor_version(db.handle(), &major, &minor) == RESULT_OK) {
    std::printf("trusted-vendor data %u.%u\n", major, minor);
  }
  const std::pair<const char*, std::pair<ListFn, std::size_t>> lists[] = {
      {"categories", {zurin_get_cat_list, sizeof(zurin_named_entry)}},
      {"groups", {zurin_get_group_list, sizeof(zurin_named_entry)}},
      {"vendors", {zurin_get_vendor_list, sizeof(zurin_named_entry)}},
      {"applications", {zurin_get_app_list, sizeof(zurin_app_entry)}},
      {"trusted vendors", {zurin_get_trusted_vendor_list, sizeof(zurin_named_entry)}},
  };
  for (const auto& [title, list] : lists) {
    std::vector<uint8_t> bytes;
    r = fetch(db.handle(), list.first, bytes);
    if (r != RESULT_OK) return fail(title, r);
    std::printf("%-19s %zu\n", title, bytes.size() / list.second);
  }
  return 0;
}

int cmd_list(const Args& a) {
  if (a.size() != 2) return usage();
  static const std::map<std::string, ListFn> named = {
      {"categories", zurin_get_cat_list},
      {"groups", zurin_get_group_list},
      {"vendors", zurin_get_vendor_list},
      {"trusted-vendors", zurin_get_trusted_vendor_list}};
  if (a[1] != "apps" && !named.count(a[1])) return usage();
  Database db(a[0]);
  if (db.result() != RESULT_OK) return fail(a[0], db.result());
  std::vector<uint8_t> bytes;
  int r = fetch(db.handle(), a[1] == "apps" ? zurin_get_app_list : named.at(a[1]), bytes);
  if (r != RESULT_OK) return fail(a[1], r);
  if (a[1] == "apps") {
    for (std::size_t i = 0; i + sizeof(zurin_app_entry) <= bytes.size(); i += sizeof(zurin_app_entry)) {
      zurin_app_entry e;
      std::memcpy(&e, &bytes[i], sizeof e);
      std::printf("%u\t%u\t%u\t%s\n", e.id, e.attribute1, e.attribute2,
                  name_of(e.name, sizeof e.name).c_str());
    }
  } else {
    for (std::size_t i = 0; i + sizeof(zurin_named_entry) <= bytes.size(); i += sizeof(zurin_named_entry)) {
      zurin_named_entry e;
      std::memcpy(&e, &bytes[i], sizeof e);
      std::printf("%u\t%s\n", e.id, name_of(e.name, sizeof e.name).c_str());
    }
  }
  return 0;
}

void print_app(zurin_handle db, uint32_t app_id) {
  char name[ZURIN_APP_NAME_SIZE] = {};
  uint32_t a1 = 0, a2 = 0;
  if (zurin_get_appinfo_byid(db, app_id, name, &a1, &a2) == RESULT_OK) {
    std::printf("%u\t%s\n", app_id, name_of(name, ZURIN_APP_NAME_SIZE - 1).c_str());
  } else {
    std::printf("%u\n", app_id);
  }
}

int cmd_app(const Args& a) {
  std::vector<uint8_t> digest;
  if (a.size() != 2 || !parse_hex(a[1], digest) || digest.size() != 16) return usage();
  Database db(a[0]);
  if (db.result() != RESULT_OK) return fail(a[0], db.result());
  uint32_t app_id = 0;
  int r = zurin_get_appid(db.handle(), digest.data(), &app_id);
  if (r != RESULT_OK) return fail(a[1], r);
  print_app(db.handle(), app_id);
  return 0;
}

int cmd_identify(const Args& a) {
  if (a.empty()) return usage();
  std::map<std::string, std::string> opt = {{"--string1", ""}, {"--string2", ""},
                                            {"--string3", ""}, {"--string4", ""},
                                            {"--key", ""}};
  bool have_source = false;
  for (std::size_t i = 1; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return usage();
    if (a[i] == "--digest-source") have_source = true;
    else if (!opt.count(a[i])) return usage();
    opt[a[i]] = a[i + 1];
  }
  std::vector<uint8_t> key;
  if (!have_source || !parse_hex(opt["--key"], key)) return usage();
  Database db(a[0]);
  if (db.result() != RESULT_OK) return fail(a[0], db.result());
  const std::string& src = opt["--digest-source"];
  uint32_t app_id = 0;
  int r = zurin_get_appid_from_versioninfo(
      db.handle(), opt["--string1"].c_str(), opt["--string2"].c_str(), opt["--string3"].c_str(),
      opt["--string4"].c_str(), src.data(), static_cast<uint32_t>(src.size()),
      key.empty() ? nullptr : key.data(), static_cast<uint32_t>(key.size()), &app_id);
  if (r != RESULT_OK) return fail("identify", r);
  print_app(db.handle(), app_id);
  return 0;
}

int cmd_trusted(const Args& a) {
  if (a.size() != 2) return usage();
  Database db(a[0]);
  if (db.result() != RESULT_OK) return fail(a[0], db.result());
  uint32_t vendor = 0;
  int r = zurin_get_trusted_vendor_id(db.handle(), a[1].data(), static_cast<uint32_t>(a[1].size()),
                                      &vendor);
  if (r != RESULT_OK) return fail(a[1], r);
  std::printf("trusted, vendor %u\n", vendor);
  return 0;
}

int cmd_version(const Args& a) {
  if (a.size() != 1) return usage();
  uint32_t major = 0, minor = 0;
  int r = zurin_get_sigversion(a[0].c_str(), &major, &minor);
  if (r != RESULT_OK) return fail(a[0], r);
  std::printf("%u.%u\n", major, minor);
  return 0;
}

int cmd_patch(const Args& a) {
  if (a.size() != 3) return usage();
  int r = zurin_sig_patch(a[0].c_str(), a[1].c_str(), a[2].c_str());
  if (r != RESULT_OK) return fail("patch", r);
  return 0;
}

int cmd_update(const Args& a) {
  if (a.size() < 3) return usage();
  std::string names;
  for (std::size_t i = 2; i < a.size(); ++i) {
    if (a[i].empty()) return usage();
    names += a[i];
    names.push_back('\0');
  }
  names.push_back('\0');
  int r = zurin_sig_patch_bulk(a[0].c_str(), a[1].c_str(), names.data());
  if (r != RESULT_OK) return fail("update", r);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::map<std::string, std::function<int(const Args&)>> commands = {
      {"info", cmd_info},       {"list", cmd_list},     {"app", cmd_app},
      {"identify", cmd_identify}, {"trusted", cmd_trusted}, {"version", cmd_version},
      {"patch", cmd_patch},     {"update", cmd_update}};
  if (argc < 2) return usage();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    uint32_t major = 0, minor = 0, patch = 0;
    zurin_get_engine_version(&major, &minor, &patch);
    std::printf("zurin %u.%u.%u\n", major, minor, patch);
    return 0;
  }
  auto it = commands.find(argv[1]);
  if (it == commands.end()) return usage();
  return it->second(Args(argv + 2, argv + argc));
}
