/*
 * Keeps generated benchmark files in one directory, so that a later run reuses them instead of
 * making them again. A name goes through cached_path(), which puts the generator revision in
 * front, and then data_path(), which creates the directory and joins the two; cached_file() runs
 * its maker only when nothing exists at that path.
 */
#include "generator/data_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zurin::bench {

namespace fs = std::filesystem;

// Raised when what the generator writes changes, so that old files are not used.
constexpr int kGeneratorRevision = 1;

std::string data_path(const std::string& name) {
  // A variable set to an empty string counts as unset.
  const char* dir = std::getenv("ZURIN_BENCH_DATA");
  const fs::path base = dir != nullptr && *dir != '\0'
                            ? fs::path(dir)
                            : fs::temp_directory_path() / "zurin-bench-data";
  fs::create_directories(base);
  return (base / name).string();
}

Bytes read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Stream errors are silent until asked for, so this check turns a full disk into an exception
  // before cached_file() can rename the file.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string cached_path(const std::string& name) {
  std::ostringstream stamped;
  stamped << 'r' << kGeneratorRevision << '-' << name;
  return data_path(stamped.str());
}

std::string cached_file(const std::string& name, const std::function<Bytes()>& make) {
  const std::string path = cached_path(name);
  if (fs::exists(path)) return path;
  const std::string partial = path + ".partial";
  write_whole_file(partial, make());
  fs::rename(partial, path);
  return path;
}

std::string shape_name(const DatabaseShape& s) {
  std::ostringstream name;
  name << 'a' << s.applications << "-d" << s.app_digests << "-r" << s.version_rules << "-s"
       << s.version_strings << "-seed" << s.seed;
  // Keeps a word-list shape from sharing a file with a plain one of equal counts and seed.
  if (s.word_list_names) name << "-words";
  return name.str();
}

}  // namespace zurin::bench
