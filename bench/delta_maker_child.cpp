// The delta maker alone, as bench_delta times it: reads OLD, indexes it,
// reads NEW, writes the delta to OUT. A program of its own, with the C++
// runtime linked in, so that its peak memory is the maker's and a small
// process's, as bsdiff's is: not that of a benchmark program that also
// carries a generator.
//
//   bench_delta_maker OLD NEW OUT
#include <cstdio>
#include <cstdlib>

#include "delta/delta_maker.h"
#include "toolkit/bytes.h"

namespace {

bool read_file(const char* path, zurin::Bytes& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<std::size_t>(size));
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_delta_maker OLD NEW OUT\n");
    return 2;
  }
  // The new file is read once the old one is indexed, as `zurin diff` does.
  zurin::Bytes old_file, new_file;
  if (!read_file(argv[1], old_file)) {
    std::fprintf(stderr, "bench_delta_maker: cannot read %s\n", argv[1]);
    return 1;
  }
  zurin::delta::DeltaMaker maker(old_file);
  zurin::delta::MadeDelta made;
  made.error = maker.index();
  if (made.error == zurin::delta::DeltaError::none) {
    if (!read_file(argv[2], new_file)) {
      std::fprintf(stderr, "bench_delta_maker: cannot read %s\n", argv[2]);
      return 1;
    }
    made = maker.make(new_file);
  }
  if (made.error != zurin::delta::DeltaError::none) {
    std::fprintf(stderr, "bench_delta_maker: %s\n", zurin::delta::describe(made.error));
    return 1;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  const bool written =
      out && std::fwrite(made.file.data(), 1, made.file.size(), out) == made.file.size();
  if (out && std::fclose(out) != 0) return 1;
  return written ? 0 : 1;
}
