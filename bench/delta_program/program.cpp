// A small real program built twice for the delta benchmark: version B has one
// feature more (dumping a database back as a source), which pulls in more of
// the producer and moves the code and data after it, as a new release does.
#include <cstdio>
#include <string>

#include "produce/signature_reader.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#ifdef ZURIN_DELTA_PROGRAM_B
#include "produce/source_writer.h"
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SOURCE\n", argv[0]);
    return 2;
  }
  std::string text;
  if (std::FILE* f = std::fopen(argv[1], "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
  }
  const auto parsed = zurin::produce::parse_source(text);
  const auto file = zurin::produce::write_signature(parsed.model);
  std::printf("%zu faults, %zu bytes\n", parsed.faults.size(), file.size());
#ifdef ZURIN_DELTA_PROGRAM_B
  std::fputs(zurin::produce::write_source(zurin::produce::read_signature(file).model).c_str(),
             stdout);
#endif
  return 0;
}
