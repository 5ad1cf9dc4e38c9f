#include "sigdb/loader.h"

#include <cstring>
#include <optional>

#include "common/byte_order.h"
#include "common/large_buffer.h"
#include "common/memory.h"
#include "common/platform.h"
#include "sigdb/crc32.h"

namespace zurin::sigdb {
namespace {

// Sequential reader of the record stream. Every byte it delivers goes into
// the running checksum, so the checksum covers exactly what was read after
// the header, in file order. Reads stop at the size the file had when it was
// opened.
class RecordReader {
 public:
  explicit RecordReader(platform::InputFile& file) : file_(file) {}

  // Reads in pieces small enough to stay in the core's cache, and feeds each
  // piece to the checksum right after it arrives, so the checksum reads
  // cached bytes instead of going back to memory for the whole payload.
  bool read(void* into, uint32_t length) {
    auto* at = static_cast<unsigned char*>(into);
    while (length > 0) {
      const uint32_t piece = length < kPieceSize ? length : kPieceSize;
      if (!file_.read_exact(at, piece)) return false;
      checksum_ = crc32_update(checksum_, at, piece);
      at += piece;
      length -= piece;
    }
    return true;
  }

  // Skipped payloads go through a fixed buffer, so skipping never fails for
  // lack of memory.
  bool skip(uint32_t length) {
    unsigned char chunk[8192];
    while (length > 0) {
      uint32_t piece = length < sizeof chunk ? length : uint32_t{sizeof chunk};
      if (!read(chunk, piece)) return false;
      length -= piece;
    }
    return true;
  }

  uint32_t checksum() const { return checksum_; }

 private:
  static constexpr uint32_t kPieceSize = 128u << 10;

  platform::InputFile& file_;
  uint32_t checksum_ = 0;
};

// Where a kept record's payload goes: a typed table pointer of the context and
// its count. The two records without a count are byte tables whose "count"
// is their length.
class Slot {
 public:
  template <typename Entry>
  Slot(Entry*& table, uint32_t& amount)
      : field_(&table),
        amount_(&amount),
        entry_size_(sizeof(Entry)),
        assign_([](void* field, unsigned char* block) {
          Entry*& slot = *static_cast<Entry**>(field);
          mem_free(slot);
          slot = reinterpret_cast<Entry*>(block);
        }) {}

  // Takes ownership of `payload`, releasing whatever an earlier record of the
  // same type had placed.
  void place(MemBlock payload, uint32_t size) {
    assign_(field_, payload.release());
    *amount_ = static_cast<uint32_t>(size / entry_size_);
  }

 private:
  void* field_;
  uint32_t* amount_;
  std::size_t entry_size_;
  void (*assign_)(void* field, unsigned char* block);
};

std::optional<Slot> slot_for(LoadedDatabase& c, uint16_t type) {
  std::optional<Slot> slot;
  visit_record(type, [&]<std::size_t I>() {
    constexpr auto field = database_field<kRecordKinds[I].type>();
    slot.emplace(c.*field.entries, c.*field.count);
  });
  return slot;
}

}  // namespace

int load_signature_file(const char* path, LoadedDatabase* context) {
  // Anything but a regular file (a FIFO, a device, a directory) is an I/O
  // error, found without blocking: the caller holds the engine lock.
  platform::InputFile file;
  if (!file.open(path)) return RESULT_IO_ERROR;

  SignatureFileHeader header;
  if (!file.read_exact(&header, sizeof header)) return RESULT_IO_ERROR;
  if (std::memcmp(header.magic, kSignatureMagic, sizeof header.magic) != 0) {
    return RESULT_BAD_FORMAT;
  }

  RecordReader records(file);
  for (;;) {
    unsigned char record_header[kRecordHeaderSize];
    if (!records.read(record_header, sizeof record_header)) return RESULT_IO_ERROR;
    const uint16_t type = load_u16(record_header);
    const uint32_t size = load_u32(record_header + kRecordSizeOffset);

    if (type == RECORD_MARKER) continue;  // its size field is not a length
    if (type == RECORD_END) {
      return records.checksum() == header.checksum ? RESULT_OK : RESULT_BAD_FORMAT;
    }

    std::optional<Slot> slot = slot_for(*context, type);
    if (!slot) {
      if (!records.skip(size)) return RESULT_IO_ERROR;
      continue;
    }
    // The buffer comes before any payload byte is read: a size that cannot
    // be allocated is NO_MEMORY even in a file too short to hold it.
    MemBlock payload(static_cast<unsigned char*>(mem_alloc_large(size)));
    if (!payload) return RESULT_NO_MEMORY;
    if (!records.read(payload.get(), size)) return RESULT_IO_ERROR;
    slot->place(std::move(payload), size);
  }
}

}  // namespace zurin::sigdb
