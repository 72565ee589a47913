// qvmachine: creates emulated machines and shows them.
#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/machine/machine.h"

int main(int argc, char** argv) {
  CLI::App app{"Creates emulated machines and imports printer definitions"};
  app.require_subcommand(1);
  std::string dir;
  auto* create = app.add_subcommand("create", "Make a new machine in DIR");
  create->add_option("DIR", dir, "machine folder")->required();
  CLI11_PARSE(app, argc, argv);
  try {
    if (*create) qv::machine::Machine::Create(dir);
  } catch (const std::exception& e) {
    std::cerr << "qvmachine: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
