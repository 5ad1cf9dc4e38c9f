// Files that benchmarks keep between runs, in one directory: $ZURIN_BENCH_DATA,
// or zurin-bench-data in the temporary directory. A generated file's name
// says everything that made it, so a file that exists is the right one.
#pragma once

#include <functional>
#include <string>

#include "generator/realistic_database.h"

namespace zurin::bench {

std::string data_path(const std::string& name);

Bytes read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const Bytes& bytes);

// Where cached_file() keeps `name`.
std::string cached_path(const std::string& name);

// The path of `name` in the data directory, written by `make` first unless
// it is there already. A file is written beside its name and renamed onto
// it, so an interrupted run leaves no half file behind.
std::string cached_file(const std::string& name, const std::function<Bytes()>& make);

// A shape's name, for cached_file: its counts and seed.
std::string shape_name(const DatabaseShape& shape);

}  // namespace zurin::bench
