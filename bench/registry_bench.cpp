// Registry write, point query and whole enumeration on an open key of a machine in a temporary
// folder. BM_RegEnumValues/8000 must take at most 5 times as long as BM_RegEnumValues/2000
// (4 is linear).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/machine/current.h"
#include "platform/registry/registry.h"

namespace {

// A machine on disk (WAL, as every real machine), current for the benchmark's lifetime.
class BenchMachine {
 public:
  BenchMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    qv::machine::UseMachine(qv::machine::Machine::Create(root_ / "m"));
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV C4550\\PrinterDriverData", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create the key");
  }
  ~BenchMachine() {
    RegCloseKey(key_);
    qv::machine::UseMachine(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  HKEY Key() const { return key_; }

 private:
  std::filesystem::path root_;
  HKEY key_ = nullptr;
};

void BM_RegistryWrite(benchmark::State& state) {
  BenchMachine machine;
  DWORD value = 0;
  for (auto _ : state) {
    ++value;
    if (RegSetValueExW(machine.Key(), u"JobCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
        ERROR_SUCCESS)
      state.SkipWithError("RegSetValueExW failed");
  }
}
BENCHMARK(BM_RegistryWrite);

void BM_RegistryPointQuery(benchmark::State& state) {
  BenchMachine machine;
  for (int i = 0; i < 50; ++i) {
    DWORD v = static_cast<DWORD>(i);
    std::u16string name = u"Setting" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                          std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
    RegSetValueExW(machine.Key(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  for (auto _ : state) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(machine.Key(), u"SettingM0", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
      state.SkipWithError("RegQueryValueExW failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RegistryPointQuery);

// Enumerates every value of a key holding state.range(0) values, as a tool listing a key does.
void BM_RegEnumValues(benchmark::State& state) {
  BenchMachine machine;
  const auto count = static_cast<DWORD>(state.range(0));
  {
    // One transaction for the filling, as an import writes.
    auto db = qv::machine::CurrentDatabase();
    qv::machine::Db::Transaction tx(*db);
    for (DWORD i = 0; i < count; ++i) {
      std::u16string name = u"Value";
      for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
      RegSetValueExW(machine.Key(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
    }
    tx.Commit();
  }
  for (auto _ : state) {
    DWORD index = 0;
    for (;; ++index) {
      WCHAR name[64];
      DWORD nameLength = 64, type = 0, value = 0, size = sizeof value;
      LONG rc = RegEnumValueW(machine.Key(), index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                              &size);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS || value != index) {
        state.SkipWithError("RegEnumValueW failed");
        break;
      }
    }
    if (index != count) state.SkipWithError("the enumeration missed values");
  }
}
BENCHMARK(BM_RegEnumValues)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
