#include "generator/database_files.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/byte_order.h"
#include "delta/delta_file.h"
#include "produce/file_writer.h"

namespace zurin::bench {
namespace {

using namespace zurin::sigdb;

template <typename Entry>
Bytes bytes_of(const std::vector<Entry>& table) {
  const auto* p = reinterpret_cast<const uint8_t*>(table.data());
  return Bytes(p, p + table.size() * sizeof(Entry));
}

Bytes payload_of(const Database& db, uint16_t type) {
  switch (type) {
    case RECORD_CATEGORIES: return bytes_of(db.categories);
    case RECORD_GROUPS: return bytes_of(db.groups);
    case RECORD_GROUP_MEMBERSHIP: return db.group_membership;
    case RECORD_VENDORS: return bytes_of(db.vendors);
    case RECORD_APPS: return bytes_of(db.apps);
    case RECORD_APP_DIGESTS: return bytes_of(db.app_digests);
    case RECORD_TRUSTED_VENDORS: return bytes_of(db.trusted_vendors);
    case RECORD_TRUSTED_SUBJECTS: return bytes_of(db.trusted_subjects);
    case RECORD_VERSIONINFO_STRING1: return bytes_of(db.products);
    case RECORD_VERSIONINFO_STRING2: return bytes_of(db.companies);
    case RECORD_VERSIONINFO_STRING3: return bytes_of(db.file_names);
    case RECORD_VERSIONINFO_STRING4: return bytes_of(db.file_versions);
    case RECORD_VERSIONINFO_DIGESTS: return bytes_of(db.version_digests);
    case RECORD_VERSIONINFO_KEYS: return bytes_of(db.version_keys);
    case RECORD_VERSIONINFO_RULES: return bytes_of(db.version_rules);
    case RECORD_TRUSTED_VENDOR_VERSION: {
      Bytes word(4);
      store_u32(word.data(), db.trusted_vendor_version);
      return word;
    }
    default: throw std::logic_error("no such record type");
  }
}

// A table whose name or text fields are written through one buffer that
// keeps what the entries before left past each terminator.
template <typename Entry, std::size_t N>
Bytes with_stale_tails(std::vector<Entry> table, char (Entry::*field)[N]) {
  char buffer[N] = {};
  for (Entry& e : table) {
    const std::size_t length = strnlen(e.*field, N - 1);
    std::memcpy(buffer, e.*field, length);
    buffer[length] = '\0';
    std::memcpy(e.*field, buffer, N);
  }
  return bytes_of(table);
}

Bytes payload_by_another_writer(const Database& db, uint16_t type) {
  switch (type) {
    case RECORD_CATEGORIES: return with_stale_tails(db.categories, &NamedEntry::name);
    case RECORD_GROUPS: return with_stale_tails(db.groups, &NamedEntry::name);
    case RECORD_VENDORS: return with_stale_tails(db.vendors, &NamedEntry::name);
    case RECORD_APPS: return with_stale_tails(db.apps, &AppEntry::name);
    case RECORD_TRUSTED_VENDORS: return with_stale_tails(db.trusted_vendors, &NamedEntry::name);
    case RECORD_VERSIONINFO_STRING1: return with_stale_tails(db.products, &LongNameEntry::text);
    case RECORD_VERSIONINFO_STRING2: return with_stale_tails(db.companies, &LongNameEntry::text);
    case RECORD_VERSIONINFO_STRING3: return with_stale_tails(db.file_names, &LongNameEntry::text);
    case RECORD_VERSIONINFO_STRING4: return with_stale_tails(db.file_versions, &NamedEntry::name);
    default: return payload_of(db, type);
  }
}

// Where each record's payload starts in a file that signature_file() wrote.
std::vector<std::size_t> payload_offsets(const Bytes& file) {
  std::vector<std::size_t> offsets;
  std::size_t at = kHeaderSize;
  for (std::size_t n = 0; n < record_order().size(); ++n) {
    offsets.push_back(at + kRecordHeaderSize);
    at += kRecordHeaderSize + load_u32(file.data() + at + kRecordSizeOffset);
  }
  return offsets;
}

// The delta body as a list of steps: copy (diff against old bytes) and
// insert (extra bytes), turned into control triples as they come.
class BodyBuilder {
 public:
  BodyBuilder(const Bytes& old_file, const Bytes& new_file) : old_(old_file), new_(new_file) {}

  // The next `count` new bytes are the old bytes from `old_at`, perhaps changed.
  void copy(std::size_t old_at, std::size_t count) {
    if (count == 0) return;
    if (open_ && extra_ == 0 && old_at == old_end_) {
      diff_count_ += count;  // continues the step's diff run
    } else {
      close_step(old_at);
      open_ = true;
      old_end_ = old_at;
      diff_count_ = count;
    }
    for (std::size_t i = 0; i < count; ++i) {
      diff_.push_back(static_cast<uint8_t>(new_[new_at_ + i] - old_[old_at + i]));
    }
    old_end_ += count;
    new_at_ += count;
  }

  // The next `count` new bytes are new.
  void insert(std::size_t count) {
    if (!open_) {
      open_ = true;
      diff_count_ = 0;
    }
    extra_ += count;
    extra_block_.insert(extra_block_.end(), new_.begin() + long(new_at_),
                        new_.begin() + long(new_at_ + count));
    new_at_ += count;
  }

  Bytes finish() {
    close_step(old_end_);
    Bytes body;
    produce::append_body_header(body, {static_cast<int32_t>(control_.size()),
                                       static_cast<int32_t>(diff_.size()),
                                       static_cast<int32_t>(extra_block_.size()),
                                       static_cast<int32_t>(new_at_)});
    body.insert(body.end(), control_.begin(), control_.end());
    body.insert(body.end(), diff_.begin(), diff_.end());
    body.insert(body.end(), extra_block_.begin(), extra_block_.end());
    return body;
  }

 private:
  // Ends the open step, seeking from the end of its diff run to `next_old`.
  void close_step(std::size_t next_old) {
    if (!open_) return;
    produce::append_control_triple(
        control_, {static_cast<int32_t>(diff_count_), static_cast<int32_t>(extra_),
                   static_cast<int32_t>(int64_t(next_old) - int64_t(old_end_))});
    open_ = false;
    extra_ = 0;
  }

  const Bytes& old_;
  const Bytes& new_;
  std::size_t new_at_ = 0;
  bool open_ = false;
  std::size_t old_end_ = 0;  // the old position after the open step's diff run
  std::size_t diff_count_ = 0;
  std::size_t extra_ = 0;
  Bytes control_, diff_, extra_block_;
};

}  // namespace

Bytes signature_file(const Database& db) {
  produce::SignatureFileWriter writer(kSignatureMagic);
  writer.set_version(db.version);
  for (const uint16_t type : record_order()) writer.add_record(type, payload_of(db, type));
  return writer.finish();
}

Bytes signature_file_by_another_writer(const Database& db) {
  produce::SignatureFileWriter writer(kSignatureMagic);
  writer.set_version(db.version);
  const std::vector<uint16_t>& order = record_order();
  for (auto type = order.rbegin(); type != order.rend(); ++type) {
    writer.add_record(*type, payload_by_another_writer(db, *type));
  }
  return writer.finish();
}

Bytes delta_file(const Bytes& old_file, const NextVersion& next, const Bytes& new_file) {
  const std::vector<std::size_t> old_payloads = payload_offsets(old_file);
  BodyBuilder body(old_file, new_file);
  body.copy(0, kHeaderSize);
  for (std::size_t r = 0; r < next.layout.size(); ++r) {
    const RecordLayout& record = next.layout[r];
    body.copy(old_payloads[r] - kRecordHeaderSize, kRecordHeaderSize);
    for (const TablePiece& piece : record.pieces) {
      const std::size_t bytes = std::size_t{piece.count} * record.entry_size;
      if (piece.from_old) {
        body.copy(old_payloads[r] + std::size_t{piece.old_first} * record.entry_size, bytes);
      } else {
        body.insert(bytes);
      }
    }
  }
  body.copy(old_file.size() - kRecordHeaderSize, kRecordHeaderSize);  // the end record

  const Bytes raw = body.finish();
  if (std::cmp_not_equal(load_body_header(raw.data()).new_size, new_file.size())) {
    throw std::logic_error("the layout does not describe the new file");
  }
  const std::optional<Bytes> stream = produce::bzip2_compress(raw);
  if (!stream) throw std::runtime_error("bzip2 compression failed");
  return produce::delta_file(load_u32(new_file.data() + kHeaderVersionOffset),
                             load_u32(old_file.data() + kHeaderVersionOffset), *stream,
                             static_cast<uint32_t>(raw.size()));
}

}  // namespace zurin::bench
