/*
 * Appends and reads little-endian integers, joins byte strings, and computes checksums with
 * outside libraries so that tests have values to compare against. MD5 comes from the platform's
 * library, chosen at compile time, and both variants throw rather than return a partial digest.
 */
#include "support/test_bytes.h"

#include <zlib.h>

#if defined(_WIN32)
#include <windows.h>
// windows.h first
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zurin::test {

void put_u16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
  // Lowest byte first: 0x0001000A is stored as 0A 00 01 00. load_u32_at() reverses this by
  // starting from the highest byte.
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
  // zlib inverts the register on entry and on exit. Inverting here and at the return cancels both,
  // so a start value of 0xFFFFFFFF becomes zlib's usual 0, and one call's result can be passed to
  // the next.
  uLong crc = ~value & 0xFFFFFFFFu;
  while (size > 0) {
    // zlib takes a 32-bit length, so longer input goes in pieces of at most 1 GiB, each continuing
    // from the last CRC.
    uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return ~static_cast<uint32_t>(crc);
}

#if defined(_WIN32)
// Windows' own MD5 (CNG), the oracle where OpenSSL is not at hand.
Digest reference_md5(const void* data, std::size_t size) {
  Digest d{};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) == 0 &&
            BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // ULONG has 32 bits, hence the pieces. Empty input skips the loop and still gets its digest from
  // BCryptFinishHash.
  for (std::size_t done = 0; ok && done < size;) {
    const auto piece = static_cast<ULONG>(std::min<std::size_t>(size - done, 1u << 30));
    ok = BCryptHashData(hash, const_cast<PUCHAR>(bytes + done), piece, 0) == 0;
    done += piece;
  }
  ok = ok && BCryptFinishHash(hash, d.data(), static_cast<ULONG>(d.size()), 0) == 0;
  // Both handles are released before the throw below, the hash ahead of the provider it came from;
  // a handle still null was never opened.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) throw std::runtime_error("BCrypt's MD5 failed");
  return d;
}
#else
Digest reference_md5(const void* data, std::size_t size) {
  Digest d{};
  unsigned int len = 0;
  if (EVP_Digest(data, size, d.data(), &len, EVP_md5(), nullptr) != 1 || len != d.size()) {
    throw std::runtime_error("EVP_Digest failed");
  }
  return d;
}
#endif

Digest reference_md5(std::string_view s) { return reference_md5(s.data(), s.size()); }

std::string hex(const uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0x7F gives "7f".
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 15]);
  }
  return s;
}

}  // namespace zurin::test
