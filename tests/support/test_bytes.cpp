/*
 * Byte-buffer helpers for tests, with checksums from zlib and OpenSSL as references independent of
 * the library. Integers are stored low byte first whatever the host's byte order.
 */
#include "support/test_bytes.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace zurin::test {

void put_u16(Bytes& out, uint16_t v) {
  // 0x1234 is stored as 34 12.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_bytes(Bytes& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

uint32_t load_u32_at(const Bytes& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) throw std::out_of_range("load_u32_at");
  uint32_t v = 0;
  // Starts at the highest byte: 0A 00 01 00 gives 0x0001000A.
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return v;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

Bytes from_string(std::string_view s) { return Bytes(s.begin(), s.end()); }

uint32_t reference_crc32_update(uint32_t value, const uint8_t* data, std::size_t size) {
  // zlib inverts the value on entry and on return; inverting here and at the end cancels both. A
  // start of 0 is therefore a zero register, results can be fed back in to continue, and empty
  // data returns `value` unchanged.
  uLong crc = ~value & 0xFFFFFFFFu;
  while (size > 0) {
    // zlib takes its length as a uInt, which may be narrower than size_t, so large data goes in
    // pieces of at most 1 GiB.
    uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return ~static_cast<uint32_t>(crc);
}

Digest reference_md5(const void* data, std::size_t size) {
  Digest d{};
  unsigned int len = 0;
  if (EVP_Digest(data, size, d.data(), &len, EVP_md5(), nullptr) != 1 || len != d.size()) {
    throw std::runtime_error("EVP_Digest failed");
  }
  return d;
}

Digest reference_md5(std::string_view s) { return reference_md5(s.data(), s.size()); }

std::string hex(const uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0xA5 becomes "a5".
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 15]);
  }
  return s;
}

}  // namespace zurin::test
