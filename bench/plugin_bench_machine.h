// What the benchmarks of the plug-in module share: a machine in a temporary folder with the
// sample printer, bound for the whole run as Word, and the feature options that a PostScript
// core driver reports for a colour A4 office printer of the maker.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/machine/machine.h"

namespace qv::bench {

struct BenchMachine {
  BenchMachine();
  ~BenchMachine();
  BenchMachine(const BenchMachine&) = delete;
  BenchMachine& operator=(const BenchMachine&) = delete;

  std::filesystem::path root;
  std::shared_ptr<qv::machine::Machine> machine;
  std::u16string printer;
};

extern const std::map<std::string, std::string> kOfficeFeatures;

}  // namespace qv::bench
