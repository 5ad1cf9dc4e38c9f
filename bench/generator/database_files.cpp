#include "generator/database_files.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/byte_order.h"
#include "delta/delta_file.h"
#include "produce/file_writer.h"
#include "produce/signature_scan.h"
#include "produce/signature_writer.h"

namespace zurin::bench {
namespace {

using namespace zurin::sigdb;

// Another writer's name and text fields: a table's payload whose fields
// are rewritten as if written through one buffer that keeps what the entries
// before left past each terminator.
void leave_stale_tails(std::span<uint8_t> payload, const RecordKind& kind) {
  static_assert(std::ranges::all_of(
      kRecordKinds, [](const RecordKind& k) { return k.text_size <= kLongNameSize; }));
  char buffer[kLongNameSize] = {};
  for (std::size_t at = 0; at + kind.entry_size <= payload.size(); at += kind.entry_size) {
    char* field = reinterpret_cast<char*>(payload.data() + at + kind.text_offset);
    const std::size_t length = strnlen(field, kind.text_size - 1);
    std::memcpy(buffer, field, length);
    buffer[length] = '\0';
    std::memcpy(field, buffer, kind.text_size);
  }
}

// Where each record's payload starts in a file that signature_file() wrote,
// record_order()'s records all there: the layouts of next_version() describe
// every record, while write_signature leaves out a table without rows.
std::vector<std::size_t> payload_offsets(const Bytes& file, const char* which) {
  std::vector<std::size_t> offsets;
  std::size_t at = kHeaderSize;
  for (const uint16_t type : record_order()) {
    if (at + kRecordHeaderSize > file.size() || load_u16(file.data() + at) != type) {
      throw std::logic_error(std::string("delta_file: the ") + which + " file has no record of " +
                             record_type_name(type) +
                             " where the layout has one (a table without rows, which "
                             "signature_file leaves out); a generated delta needs rows in every "
                             "table");
    }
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
    delta::append_body_header(
        body, {static_cast<int32_t>(control_.size()), static_cast<int32_t>(diff_.size()),
               static_cast<int32_t>(extra_block_.size()), static_cast<int32_t>(new_at_)});
    body.insert(body.end(), control_.begin(), control_.end());
    body.insert(body.end(), diff_.begin(), diff_.end());
    body.insert(body.end(), extra_block_.begin(), extra_block_.end());
    return body;
  }

 private:
  // Ends the open step, seeking from the end of its diff run to `next_old`.
  void close_step(std::size_t next_old) {
    if (!open_) return;
    delta::append_control_triple(control_,
                                 {static_cast<int32_t>(diff_count_), static_cast<int32_t>(extra_),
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

Bytes signature_file(const Database& db) { return produce::write_signature(db.model); }

Bytes signature_file_by_another_writer(const Database& db) {
  Bytes file = produce::write_signature(db.model);
  const produce::SignatureScan scan = produce::scan_signature(file);
  if (!scan.ok()) throw std::logic_error("the model writer wrote a file its scan refuses");
  produce::SignatureFileWriter writer(kSignatureMagic);
  writer.set_version(scan.version);
  writer.reserve(file.size());
  for (auto record = scan.records.rbegin(); record != scan.records.rend(); ++record) {
    if (record->type == RECORD_END) continue;  // the writer closes the stream
    const std::span<uint8_t> payload(file.data() + record->payload(), record->size);
    const RecordKind* kind = record_kind(record->type);
    if (kind != nullptr && kind->text_size > 0) leave_stale_tails(payload, *kind);
    writer.add_record(record->type, payload);
  }
  return writer.finish();
}

Bytes delta_file(const Bytes& old_file, const NextVersion& next, const Bytes& new_file) {
  const std::vector<std::size_t> old_payloads = payload_offsets(old_file, "old");
  payload_offsets(new_file, "new");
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
  const std::optional<Bytes> stream = delta::bzip2_compress(raw);
  if (!stream) throw std::runtime_error("bzip2 compression failed");
  return delta::delta_file(load_u32(new_file.data() + kHeaderVersionOffset),
                           load_u32(old_file.data() + kHeaderVersionOffset), *stream,
                           static_cast<uint32_t>(raw.size()));
}

}  // namespace zurin::bench
