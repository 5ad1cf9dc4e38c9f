// Signature and delta files assembled by the fuzz targets from pieces the
// input chooses, with the checksum filled in, so that inputs get past the
// magic and checksum tests into what lies behind them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sigdb/crc32.h"

class ImageBuilder {
 public:
  // A header with `magic`, `version` at offset 4 and `base` at offset 8.
  ImageBuilder(const char (&magic)[5], uint32_t version, uint32_t base = 0) : bytes_(32, 0) {
    std::memcpy(bytes_.data(), magic, 4);
    put_u32(4, version);
    put_u32(8, base);
  }

  ImageBuilder& raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  ImageBuilder& u32(uint32_t v) { return raw(&v, 4); }
  // A record: its 6-byte header, then the payload.
  ImageBuilder& record(uint16_t type, const std::vector<uint8_t>& payload) {
    raw(&type, 2);
    u32(static_cast<uint32_t>(payload.size()));
    return raw(payload.data(), payload.size());
  }
  ImageBuilder& end_record() { return record(0xFFFF, {}); }

  // The bytes, with the stream checksum at offset 16 (damaged on request).
  std::vector<uint8_t> build(bool damage_checksum = false) {
    const uint32_t sum = zurin::sigdb::crc32_update(0, bytes_.data() + 32,
                                                    static_cast<uint32_t>(bytes_.size() - 32));
    put_u32(16, damage_checksum ? sum ^ 1 : sum);
    return bytes_;
  }

 private:
  void put_u32(std::size_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
  std::vector<uint8_t> bytes_;
};

// A fixed-width text field: `text` cut to `width`, NUL-filled after it (a
// text of the full width has no NUL).
inline void append_field(std::vector<uint8_t>& out, const std::string& text, std::size_t width) {
  const std::size_t n = text.size() < width ? text.size() : width;
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), width - n, 0);
}

inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + 4);
}
