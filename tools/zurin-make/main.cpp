// zurin-make: the producer of signature and delta files.
//
//   zurin-make signature SOURCE OUT.zrnl   build a signature file from a source
//   zurin-make delta OLD.zrnl NEW.zrnl OUT.zrnd
//                                         a delta that turns OLD into NEW
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "produce/delta_maker.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"

namespace {

using zurin::produce::Bytes;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Written beside the target and renamed onto it, so a failed run never
// leaves a half-written file under the target's name.
void write_file(const std::string& path, const Bytes& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot replace " + path);
  }
}

int usage() {
  std::cerr << "usage: zurin-make signature SOURCE OUT.zrnl\n"
               "       zurin-make delta OLD.zrnl NEW.zrnl OUT.zrnd\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "signature") {
      const Bytes text = read_file(args[1]);
      const auto parsed = zurin::produce::parse_source(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
      if (!parsed.faults.empty()) {
        for (const auto& f : parsed.faults) {
          std::cerr << args[1] << ":" << f.line << ": " << f.reason << "\n";
        }
        return 1;
      }
      const Bytes file = zurin::produce::write_signature(parsed.model);
      write_file(args[2], file);
      std::cout << args[2] << ": " << file.size() << " bytes\n";
      return 0;
    }
    if (args.size() == 4 && args[0] == "delta") {
      const auto made = zurin::produce::make_delta(read_file(args[1]), read_file(args[2]));
      if (made.error != zurin::produce::DeltaError::none) {
        throw std::runtime_error(zurin::produce::describe(made.error));
      }
      write_file(args[3], made.file);
      std::cout << args[3] << ": " << made.file.size() << " bytes\n";
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "zurin-make: " << e.what() << "\n";
    return 1;
  }
  return usage();
}
