// Byte strings for building test files.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zurin::test {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 16>;

void put_u16(Bytes& out, uint16_t v);
void put_u32(Bytes& out, uint32_t v);
void put_bytes(Bytes& out, const void* data, std::size_t size);
void append(Bytes& out, const Bytes& more);

uint32_t load_u32_at(const Bytes& bytes, std::size_t offset);

Bytes concat(std::initializer_list<Bytes> parts);
Bytes from_string(std::string_view s);

// zlib's CRC-32, turned into the file checksum's register update (start
// value given, no inversion): an oracle independent of the library's code.
uint32_t reference_crc32_update(uint32_t value, const uint8_t* data, std::size_t size);
// OpenSSL's MD5, as an oracle.
Digest reference_md5(const void* data, std::size_t size);
Digest reference_md5(std::string_view s);

std::string hex(const uint8_t* data, std::size_t size);

}  // namespace zurin::test
