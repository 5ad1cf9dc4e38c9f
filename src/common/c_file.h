// A C stream closed by its owner on every path.
#pragma once

#include <cstdio>
#include <memory>

namespace zurin {

struct CFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

}  // namespace zurin
