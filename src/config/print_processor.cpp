#include "config/print_processor.h"

#include <string>

#include "config/block.h"
#include "config/components.h"
#include "config/ini_helper.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {
constexpr std::size_t kProcessorUnits = 256;
}  // namespace

int ClassifyPrintProcessor(HANDLE printer, WCHAR* processor) {
  if (!processor) return kOtherPrintProcessor;
  std::u16string name = qv::text::ToUpper(qv::text::View(processor));
  std::u16string maker;
  CTarvelIniHelper reader;
  if (FindDriverIni(reader, printer)) {
    WCHAR value[kComponentNameUnits] = {};
    GetComponentFile(reader, value, kPrintProcessorDefault, kPrintProcessorKey);
    maker = qv::text::ToUpper(value);
  }
  if (name == maker) return kMakerPrintProcessor;
  if (name == u"WINPRINT.DLL") return kSystemPrintProcessor;
  if (name.find(u"QV") != std::u16string::npos) {
    qv::text::CopyBounded(processor, kProcessorUnits, maker);
    return kMakerPrintProcessor;
  }
  return kOtherPrintProcessor;
}

DWORD CountPrintProcessorDatatypes(const WCHAR* serverName, const WCHAR* processor) {
  if (!processor || !processor[0]) return 0;
  DWORD needed = 0, count = 0;
  EnumPrintProcessorDatatypesW(serverName, processor, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return 0;
  BYTE* block = AllocateBlock(std::size_t{needed} * 2 + 2);
  if (!block) return 0;
  count = 0;
  if (!EnumPrintProcessorDatatypesW(serverName, processor, 1, block, needed * 2 + 2, &needed, &count)) count = 0;
  FreeBlock(block);
  return count;
}

}  // namespace qv::config
