// qvrc: makes a module's resource section from its description (JSON). The work is in
// resource_compiler.cpp; exit codes: 0 success, 2 bad description, 1 a file that cannot be
// read or written.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "resource_compiler.h"

namespace {

// A failed open leaves the stream in its failed state and the write then does nothing, so the one
// test at the end reports both cases.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Makes a module's resource section (version information, string tables) from a JSON description"};
  std::string description, source, binary;
  app.add_option("description", description, "The resource description (JSON)")->required();
  app.add_option("-o,--source", source, "Write a C++ source that puts the section into the module");
  app.add_option("-b,--binary", binary, "Write the section's bytes");
  // The macro returns from main by itself, with CLI11's own exit code, when the arguments are
  // wrong or help is asked for.
  CLI11_PARSE(app, argc, argv);

  std::ifstream in(description, std::ios::binary);
  if (!in) {
    std::cerr << "qvrc: cannot read " << description << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<unsigned char> bytes;
  // Compiling comes before either output is opened, since opening truncates: a refused description
  // leaves the files of an earlier run as they were.
  try {
    bytes = qv::qvrc::CompileResources(text.str());
  } catch (const qv::qvrc::DescriptionError& e) {
    std::cerr << "qvrc: " << description << ": " << e.what() << "\n";
    return 2;
  }
  // Both outputs are optional, and with neither the run only checks the description. The source
  // goes first, so it stays on disk if the binary then fails.
  if (!source.empty()) {
    std::string code = qv::qvrc::SectionSource(bytes, description);
    if (!WriteFile(source, code.data(), code.size())) {
      std::cerr << "qvrc: cannot write " << source << "\n";
      return 1;
    }
  }
  if (!binary.empty() && !WriteFile(binary, bytes.data(), bytes.size())) {
    std::cerr << "qvrc: cannot write " << binary << "\n";
    return 1;
  }
  return 0;
}
