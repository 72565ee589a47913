#include "plugin_bench_machine.h"

#include <stdlib.h>

#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "support/test_core_driver.h"

namespace qv::bench {

BenchMachine::BenchMachine() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  root = pattern;
  machine = qv::machine::Machine::Create(root);
  machine->SetCurrentUser({u"alice.mueller", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  printer = qv::testing::InstallSamplePrinter(*machine);
  qv::machine::UseMachine(machine);
  qv::kernel::SetProcessImagePath(u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
}

BenchMachine::~BenchMachine() {
  qv::machine::UseMachine(nullptr);
  machine.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

const std::map<std::string, std::string> kOfficeFeatures = {
    {"ProductClass", "QVOffice"},          {"StapleLocation", "None"},
    {"QVPassthrough", "TRUE"},             {"QVPngPassthrough", "TRUE"},
    {"QV_JPEG_Passthrough", "Auto"},       {"QVJobAccounting", "QVJOBACCT_JOBACNT"},
    {"QVPJLEncoding", "UTF8"},             {"TextAsBlack", "FALSE"},
    {"QVPrinterCode", "C4550"},            {"QVColorMode", "Color"},
    {"QVPDLType", "PS3"},                  {"QVMaxResolution", "1200"},
    {"JobRetention", "INSTALLED"},         {"ManualDuplex", "INSTALLED"},
    {"PrinterHardDisk", "INSTALLED"},
    {"DuplexUnit", "INSTALLED"},           {"ActualCustomRange", "8900_12000"},
    {"QVSymmetricMargins", "FALSE"},       {"QVAutoDuplexScaling", "TRUE"},
    {"QVManualDuplexPageOrder", "EvenPagesFirst"}, {"DeviceIsMopier", "TRUE"},
    {"QVEnableRAWSpooling", "TRUE"},       {"QVPrinterClass", "QVOffice"},
};

}  // namespace qv::bench
