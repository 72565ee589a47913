#include "devmode_operations/program_facts.h"

#include <string>

#include "config/app_flags.h"
#include "config/block.h"
#include "config/dmc_config.h"
#include "device/environment.h"
#include "devmode/text_copy.h"
#include "platform/text/wide.h"

namespace qv::devmode {

ProgramFacts CurrentProgram() {
  ProgramFacts facts;
  qv::config::CTarvelAppFlags* flags = qv::config::GetAppFlags();
  if (!flags) return facts;
  facts.flags = qv::config::GetFlags(*flags);
  facts.fileNameUtf8.assign(flags->fileNameUtf8, BoundedLength(flags->fileNameUtf8, sizeof flags->fileNameUtf8));
  facts.modulePath.assign(flags->modulePath, BoundedLength(flags->modulePath, std::size(flags->modulePath)));
  facts.fileDescription = flags->fileDescription;
  return facts;
}

DWORD FlagsOfProgram(std::string_view fileName) {
  const qv::config::CTarvelAppFlags* flags = qv::config::GetAppFlags();
  return flags ? qv::config::GetFlagsByName(*flags, std::string(fileName).c_str()) : 0;
}

bool DuplexFixedByConfiguration(HANDLE printer) {
  WCHAR* text = nullptr;
  if (!qv::config::ReadDuplexItem(printer, &text)) return false;
  const bool fixed = lstrcmpiW(text, u"TRUE") == 0;
  qv::config::FreeBlock(text);
  return fixed;
}

bool InSpoolerProcess() {
  qv::config::InstallAppFlagsFactory();  // the process name comes from the application flags
  qv::device::Environment& environment = qv::device::Environment::Instance();
  return environment.IsSpoolerByAppFlags() || environment.IsIsolationHostByAppFlags();
}

bool InSpoolersOwnProcess() {
  qv::config::InstallAppFlagsFactory();
  return qv::device::Environment::Instance().IsSpoolerByAppFlags() != 0;
}

}  // namespace qv::devmode
