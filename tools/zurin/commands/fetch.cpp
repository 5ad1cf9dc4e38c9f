// zurin fetch --mirror URL --key PUBLIC SIG: SIG brought up to date.
#include <filesystem>
#include <memory>
#include <optional>

#include "commands.h"
#include "failure.h"
#include "mirror/fetcher.h"
#include "option_file.h"
#include "progress_bar.h"
#include "usage.h"

namespace zurin::cli {
namespace {

// The configuration the fetch service names (zurin-fetch.service); a host
// that sets its options in /etc/default/zurin-fetch alone has none.
constexpr char kServiceConfig[] = "/etc/zurin/fetch.conf";

}  // namespace

// Declares the subcommand and binds its options to state held by shared pointers. The run lambda
// copies those pointers, so the state outlives this function: parsing fills it in, and the run
// reads it afterwards. Values therefore must not be read while declaring, only inside the lambda.
void add_fetch(CommandSet& commands) {
  auto o = std::make_shared<mirror::FetchOptions>();
  // Being optional, this records whether a value was set at all, which the run passes on as
  // exec_given; on_failure works the same way.
  auto exec = std::make_shared<std::optional<std::string>>();
  auto on_failure = std::make_shared<std::optional<std::string>>();
  auto config = std::make_shared<std::string>();
  // The lambda needs the app to apply the option file, but add() returns the app only after it has
  // taken the lambda. The pointer is filled in below, before any parsing.
  auto command = std::make_shared<CLI::App*>(nullptr);  // fetch's, once made
  CLI::App& cmd = commands.add(
      "fetch", "Bring a signature file up to date from signed mirrors, with the fewest bytes",
      [o, exec, on_failure, config, command] {
        // Options that the command line did not give come from --config;
        // the three that a run needs are then checked.
        if (!config->empty() &&
            (*config != kServiceConfig || std::filesystem::exists(kServiceConfig))) {
          // A missing file is passed over only when the path is spelled exactly as kServiceConfig;
          // any other path gets here even if nothing exists there.
          apply_option_file(**command, *config);
        }
        // These checks stand in for CLI11's required(), which would be enforced during parsing,
        // before the option file had a chance to supply the values.
        if (o->mirrors.empty()) fail_usage("--mirror is required");
        if (o->public_key_paths.empty()) fail_usage("--key is required");
        if (o->sig_path.empty()) fail_usage("SIG is required");
        // Taken after the option file has been applied, so that a value from there counts as well.
        // Without one, o->exec keeps its initial value and the flag is false.
        o->exec_given = exec->has_value();
        if (*exec) o->exec = **exec;
        o->on_failure_given = on_failure->has_value();
        if (*on_failure) o->on_failure = **on_failure;
        // A bar while each file downloads, on a terminal only, cleared when
        // it ends so that the outcome's line stands alone.
        std::optional<ProgressBar> bar;
        if (!o->quiet && !o->json) {
          // The callback holds a reference to this frame's bar, yet it stays in *o after the frame
          // is gone, so it may be called only while run_fetch is running.
          o->http.progress = [&bar](const std::string& what, double fraction) {
            // Created at the first report and destroyed by progress_done, so each download that
            // reports progress starts with a fresh bar.
            if (!bar) bar.emplace();
            bar->show(what, fraction);
          };
          o->http.progress_done = [&bar] { bar.reset(); };
        }
        return mirror::run_fetch(*o);
      });
  // An option bound to a vector would otherwise take the words after it too: in `--mirror A SIG`,
  // SIG would become a second mirror. With extra arguments off, each --mirror takes one value;
  // --key needs the same.
  cmd.add_option("--mirror", o->mirrors,
                 "A mirror: its base URL (http:// or https://), or a folder (file:///PATH or a "
                 "path: a share, a USB stick); repeat it for mirrors tried in order")
      ->allow_extra_args(false);
  cmd.add_option("--key", o->public_key_paths,
                 "A trusted public key file; repeat it to trust several (any of them may sign)")
      ->allow_extra_args(false);
  cmd.add_option("--exec", *exec,
                 "Run CMD after an update; it is split at blanks and run without a shell. If it "
                 "fails, the next fetch runs it again");
  cmd.add_option("--on-failure", *on_failure,
                 "Run CMD when the run fails (split at blanks, no shell), with ZURIN_FETCH_STATUS, "
                 "ZURIN_FETCH_ERROR and ZURIN_SIG in its environment");
  // capture_default_str() copies the field's current value into the help, so the default is set in
  // FetchOptions alone and the help follows it.
  cmd.add_option("--connect-timeout", o->http.connect_timeout_s, "Seconds to connect")
      ->capture_default_str()
      ->check(at_least(1));
  cmd.add_option("--min-rate", o->http.min_rate,
                 "Bytes a second below which a transfer counts as stalled")
      ->capture_default_str()
      ->check(at_least(0));
  cmd.add_option("--timeout", o->http.slow_timeout_s,
                 "Seconds below --min-rate before an attempt fails and the next mirror is tried")
      ->capture_default_str()
      ->check(at_least(1));
  cmd.add_option("--max-time", o->max_time_s, "Seconds the whole run may take")
      ->capture_default_str()
      ->check(at_least(1));
  // No default is captured here, unlike the options around it, because the help names another
  // option's value as the default.
  cmd.add_option("--lock-timeout", o->lock_timeout_s,
                 "Seconds to wait for another fetch of SIG (default: --max-time)")
      ->check(at_least(0));
  cmd.add_option("--retries", o->http.retries, "Further attempts of each request")
      ->capture_default_str()
      ->check(at_least(0));
  cmd.add_flag("-q,--quiet", o->quiet, "Print only errors (for cron)");
  cmd.add_flag("--dry-run", o->dry_run,
               "Say what would be fetched (deltas or the full file, from which mirror, how many "
               "bytes) and change nothing");
  cmd.add_flag("--allow-no-expiry", o->allow_no_expiry,
               "Accept an index without an expiry (from a publisher before expiries), with a "
               "warning; such an index could be replayed for ever");
  cmd.add_option("--metrics-file", o->metrics_file,
                 "Write the run's metrics to PATH in node_exporter's textfile format (last "
                 "success, version, bytes, duration, failures by reason), replacing it whole");
  // Bound to a plain string, so leaving the option out and giving an empty value come to the same:
  // no file is read.
  cmd.add_option("--config", *config,
                 "Read options from FILE, one 'name = value' a line (mirror, key, exec, "
                 "on-failure, timeout, metrics-file, sig, ...; one mirror or key a line); "
                 "options on the command line win. The service names /etc/zurin/fetch.conf, "
                 "which a host may lack")
      ->type_name("FILE");
  add_json_flag(cmd, o->json);
  cmd.add_option("SIG", o->sig_path, "The signature file to bring up to date");
  *command = &cmd;
  // Replaces the footer that add() set, because kExitNo and kExitFile have narrower meanings for
  // this subcommand; kExitUsage keeps the shared wording.
  cmd.footer(
      "Proxies come from the environment as libcurl reads them (https_proxy, http_proxy, "
      "no_proxy).\n" +
      exit_status_footer({{kExitOk, "updated or already up to date"},
                          {kExitNo,
                           "the mirror was refused (bad signature, rollback, an index without "
                           "an expiry or expired, size or SHA-256 mismatch)"},
                          {kExitUsage, kExitUsageMeaning},
                          {kExitFile,
                           "network or file errors, or SIG updated but --exec failed (the "
                           "command is owed to the next run)"}}));
}

}  // namespace zurin::cli
