// The Windows programs that the build makes from tests/inspect/fixtures;
// a test that needs them skips, saying why, when the toolchain was missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define ZURIN_NEED_PE_FIXTURES()                                                        \
  do {                                                                                  \
    if (std::string(ZURIN_PE_FIXTURES).empty()) {                                       \
      GTEST_SKIP() << "skipped: MinGW-w64 was not found when the build was configured " \
                      "(scripts/install-deps.sh installs it)";                          \
    }                                                                                   \
  } while (0)

inline std::string fixture_path(const std::string& name) {
  return std::string(ZURIN_PE_FIXTURES) + "/" + name;
}

inline std::vector<uint8_t> fixture_bytes(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
