// zurin dump DB [-o SOURCE]: the database back as a source that `zurin
// build` turns into the same file byte for byte, or every table as JSON.
// What a source cannot say (a name no source line keeps, records the loader
// skips or replaces) is reported as a warning, and so is any difference the
// rebuilt file would have.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>
#include <type_traits>

#include "checked_input.h"
#include "commands.h"
#include "diagnostics.h"
#include "failure.h"
#include "json_stream.h"
#include "output.h"
#include "output_file.h"
#include "produce/model_rows.h"
#include "produce/signature_reader.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#include "produce/source_writer.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string db;
  std::string output;
  bool json = false;
};

// The JSON of one row, by the table's entry type.
Json row_json(const produce::NamedRow& r) { return {{"id", r.id}, {"name", r.name}}; }

Json row_json(const produce::AppRow& a) {
  return {{"id", a.id}, {"name", a.name}, {"category", a.category}, {"vendor", a.vendor}};
}

Json row_json(const produce::KeyRow& k) {
  return {{"id", k.id}, {"key", hex(k.key.data(), k.key.size())}};
}

Json row_json(const produce::RuleRow& row) {
  const sigdb::VersionRule& r = row.rule;
  return {{"app", r.app_id},         {"key", r.key_id},         {"digest", r.digest_id},
          {"string1", r.string1_id}, {"string2", r.string2_id}, {"string3", r.string3_id},
          {"string4", r.string4_id}};
}

Json row_json(const produce::MemberRow& g) {
  return {{"group", g.group_id}, {"categories", g.categories}};
}

// Application digests and trusted subjects give the digest first and name
// what the id is; version digests have an id of their own, first.
template <uint16_t Type>
Json digest_row_json(const produce::DigestRow& r) {
  const std::string digest = hex(r.digest.data(), r.digest.size());
  if constexpr (Type == sigdb::RECORD_VERSIONINFO_DIGESTS) {
    return {{"id", r.id}, {"digest", digest}};
  } else {
    return {{"digest", digest}, {Type == sigdb::RECORD_APP_DIGESTS ? "app" : "vendor", r.id}};
  }
}

// Every table in the order of the record table, row by row, the versions
// first.
void stream_json(const produce::SignatureModel& m,
                 const std::function<void(std::string_view)>& sink) {
  JsonObjectStream out(sink);
  out.member("version", version_json(m.version));
  out.member(sigdb::kind_of<sigdb::RECORD_TRUSTED_VENDOR_VERSION>.key,
             m.trusted_vendor_version ? version_json(*m.trusted_vendor_version) : Json());
  const auto array = [&out](const char* key, const auto& rows, const auto& to_json) {
    out.begin_array(key);
    for (const auto& r : rows) out.element(to_json(r));
    out.end_array();
  };
  sigdb::for_each_record([&]<std::size_t I>() {
    constexpr sigdb::RecordKind kind = sigdb::kRecordKinds[I];
    if constexpr (kind.type == sigdb::RECORD_GROUP_MEMBERSHIP) {
      array(kind.key, m.membership, [](const auto& r) { return row_json(r); });
    } else if constexpr (produce::kHasRows<kind.type>) {
      const auto& rows = produce::rows_of<kind.type>(m);
      if constexpr (std::is_same_v<sigdb::RecordEntry<I>, sigdb::DigestEntry> ||
                    std::is_same_v<sigdb::RecordEntry<I>, sigdb::IdDigestEntry>) {
        array(kind.key, rows, digest_row_json<kind.type>);
      } else {
        array(kind.key, rows, [](const auto& r) { return row_json(r); });
      }
    }
  });
  out.finish();
}

// Text to standard output or to the output file, in pieces of 64 KiB. On a
// terminal every line is shown with its control characters escaped, since a
// name may hold any bytes; redirected, the text is written as it is.
class Sink {
 public:
  explicit Sink(const WritePiece* file)
      : file_(file), tty_(!file && ::isatty(STDOUT_FILENO) == 1) {}

  // A long text goes on in slices, so that it is never copied whole.
  void operator()(std::string_view text) {
    while (!text.empty()) {
      const std::size_t n = std::min(text.size(), kPiece);
      pending_ += text.substr(0, n);
      text.remove_prefix(n);
      if (pending_.size() >= kPiece) flush(false);
    }
  }
  void finish() { flush(true); }

 private:
  static constexpr std::size_t kPiece = 64 << 10;

  // Everything, or on a terminal everything up to the last line break.
  void flush(bool all) {
    std::size_t length = pending_.size();
    if (tty_) {
      const std::size_t nl = pending_.rfind('\n');
      length = all ? length : (nl == std::string::npos ? 0 : nl + 1);
      std::size_t start = 0;
      for (std::size_t end; start < length; start = end + 1) {
        end = std::min(pending_.find('\n', start), length);
        std::cout << printable(pending_.substr(start, end - start));
        if (end < length) std::cout << '\n';
      }
    } else if (file_) {
      (*file_)({reinterpret_cast<const uint8_t*>(pending_.data()), length});
    } else {
      std::cout.write(pending_.data(), static_cast<std::streamsize>(length));
    }
    pending_.erase(0, length);
  }

  const WritePiece* file_;
  bool tty_;
  std::string pending_;
};

// Writes the text that `produce` gives to the output file, or to standard
// output without one.
void emit(const Options& o, const std::function<void(Sink&)>& produce) {
  if (o.output.empty()) {
    Sink sink(nullptr);
    produce(sink);
    sink.finish();
    return;
  }
  write_output_file(o.output, {o.db}, [&](const WritePiece& write) {
    Sink sink(&write);
    produce(sink);
    sink.finish();
  });
}

// The offset of the first byte in which the file at `path` and `rebuilt`
// differ, read back in pieces; the shorter length when one is a prefix of the
// other.
uint64_t first_difference(const std::string& path, const zurin::Bytes& rebuilt) {
  Input file(path);
  std::vector<uint8_t> piece(1 << 20);
  uint64_t at = 0;
  for (std::size_t n; (n = file.read(piece.data(), piece.size())) > 0; at += n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (at + i >= rebuilt.size() || piece[i] != rebuilt[at + i]) return at + i;
    }
  }
  return std::min<uint64_t>(at, rebuilt.size());
}

// The source, after the warnings about what of the file it does not carry.
// The model is released once the source is written, and the file is compared
// with the rebuilt one from the disk, so that no two copies of the database
// are held beside the source.
void dump_source(const Options& o, produce::ReadSignature read, uint64_t file_size) {
  for (const auto& f : read.findings) {
    warn(produce::format_finding(f, o.db, produce::OriginKind::file_offset));
  }
  for (const auto& f : produce::source_limits(read.model)) {
    warn(produce::format_finding(f, o.db, produce::OriginKind::file_offset));
  }
  std::string source = produce::write_source(read.model);
  read = {};
  // In place: the source may be several times the file.
  source.insert(0, "# The source of " + o.db + ", written by zurin dump.\n");
  {
    const zurin::Bytes rebuilt = produce::write_signature(produce::parse_source(source).model);
    const uint64_t at = first_difference(o.db, rebuilt);
    if (at != rebuilt.size() || rebuilt.size() != file_size) {
      warn(o.db + ": building this source gives another file (" + std::to_string(rebuilt.size()) +
           " bytes, not " + std::to_string(file_size) + "; the first difference is at offset " +
           std::to_string(at) + ")");
    }
  }
  emit(o, [&](Sink& sink) { sink(source); });
}

int run(const Options& o) {
  refuse_output_over_inputs(o.output, {o.db});
  uint64_t file_size = 0;
  produce::ReadSignature read = [&] {
    const std::vector<uint8_t> file = read_whole_file(o.db);
    file_size = file.size();
    return produce::read_signature(file);
  }();
  if (!read.scan.ok()) fail_file(o.db, produce::describe_fault(read.scan));

  if (o.json) {
    emit(o, [&](Sink& sink) { stream_json(read.model, std::ref(sink)); });
  } else {
    dump_source(o, std::move(read), file_size);
  }
  return kExitOk;
}

}  // namespace

void add_dump(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add("dump", "Write a signature file back as its source, or as JSON",
                               [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("-o,--output", o->output, "Write the source here instead of to stdout");
  add_json_flag(cmd, o->json);
  cmd.footer(
      "zurin build of the source gives the same file byte for byte; what a source cannot "
      "carry is reported as a warning on stderr.");
}

}  // namespace zurin::cli
