// duv_schema_doc: writes the reference of the input tables, generated from
// the schema of the inputs (input/schema.cpp), to the file given (the
// repository's docs/inputs.md), or to stdout without one.
#include <cstdio>
#include <exception>
#include <string>

#include "input/schema.hpp"
#include "system/files.hpp"

int main(int argc, char** argv) {
  const std::string doc = duv::schema_markdown();
  if (argc > 2) {
    std::fprintf(stderr, "usage: duv_schema_doc [FILE]\n");
    return 2;
  }
  try {
    if (argc == 2)
      duv::write_file_atomic(argv[1], doc);
    else
      std::fwrite(doc.data(), 1, doc.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duv_schema_doc: %s\n", e.what());
    return 1;
  }
  return 0;
}
