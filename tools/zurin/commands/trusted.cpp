// zurin trusted DB SUBJECT: whether a signing subject is a trusted vendor's.
#include <iostream>
#include <memory>

#include "commands.h"
#include "database.h"
#include "output.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string db;
  std::string subject;
  bool json = false;
};

int run(const Options& o) {
  const Database db(o.db);
  uint32_t vendor = 0;
  // The subject goes in as pointer and length, so its bytes count as given and no terminating NUL
  // is relied on.
  const int r = zurin_get_trusted_vendor_id(db.handle(), o.subject.data(),
                                            static_cast<uint32_t>(o.subject.size()), &vendor);
  // This one flag picks the name lookup, the wording and the exit status, so the three cannot
  // disagree; vendor is used only when it is set.
  const bool trusted = r == RESULT_OK;
  const std::optional<std::string> name =
      trusted ? db.trusted_vendor_name(vendor) : std::optional<std::string>();
  if (o.json) {
    print_json(Json{{"subject", o.subject},
                    {"trusted", trusted},
                    {"trusted_vendor", trusted ? named_json(vendor, name) : Json()}});
  } else if (trusted) {
    std::cout << "trusted: " << printable(name_or_unknown(name, vendor)) << " (trusted vendor "
              << vendor << ")\n";
  } else {
    std::cout << "not trusted\n";
  }
  return trusted ? kExitOk : kExitNo;
}

}  // namespace

void add_trusted(CommandSet& commands) {
  // The option definitions below bind to fields of this object, and parsing fills them after this
  // function has returned. The lambda's copy of the pointer keeps the object alive until then.
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "trusted",
      "Tell whether a signing subject belongs to a trusted vendor (exit status 0 yes, 1 no)",
      [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("SUBJECT", o->subject, "The subject exactly as signed, e.g. \"CN=..., O=...\"")
      ->required();
  add_json_flag(cmd, o->json);
}

}  // namespace zurin::cli
