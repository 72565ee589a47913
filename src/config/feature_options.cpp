#include "config/feature_options.h"

#include "config/loader_context.h"
#include "device/print_driver.h"

namespace qv::config {

namespace {

bool SameAscii(std::u16string_view option, std::string_view entry) {
  if (option.size() != entry.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i)
    if (option[i] != static_cast<unsigned char>(entry[i])) return false;
  return true;
}

std::u16string UpperCut(std::u16string_view text) {
  std::u16string upper(text.substr(0, 255));
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return upper;
}

}  // namespace

int OptionIndex(std::u16string_view option, const std::string_view* table, int count) {
  int found = -1;
  for (int i = 0; i < count; ++i)
    if (SameAscii(option, table[i])) found = i;
  return found;
}

int FeatureOptionIndex(LoaderContext& context, std::u16string_view feature, const std::string_view* table,
                       int count, DWORD* index) {
  const std::u16string* option = context.Feature(feature);
  if (option == nullptr || table == nullptr) return 0;
  const int found = OptionIndex(*option, table, count);
  if (found < 0) return 0;
  if (index != nullptr) *index = static_cast<DWORD>(found);
  return 1;
}

int FeatureOptionIndex(DEVOBJ* pdevobj, const WCHAR* feature, const std::string_view* table, int count,
                       DWORD* index) {
  if (feature == nullptr) return 0;
  ContextFor context(pdevobj);
  return FeatureOptionIndex(*context, feature, table, count, index);
}

bool FindXmlDriverFile(HANDLE printer, std::u16string_view option, bool mustEndInXml, std::u16string* path) {
  if (printer == nullptr) return false;
  const std::u16string upper = UpperCut(option);
  const bool named = mustEndInXml ? upper.ends_with(u".XML") : upper.find(u".XML") != std::u16string::npos;
  if (!named) return false;
  qv::device::PrintDriver driver(printer);
  std::u16string found;
  if (!driver.FindDependentFile(upper, found)) return false;
  if (path != nullptr) *path = found;
  return true;
}

int XmlConfigurationFile(LoaderContext& context, std::u16string_view option, std::u16string* path) {
  if (!context.IsHalcyonPrinter()) return 0;
  return FindXmlDriverFile(context.Printer(), option, false, path) ? 1 : 0;
}

int XmlConfigurationFile(DEVOBJ* pdevobj, const WCHAR* option, std::u16string* path) {
  if (option == nullptr) return 0;
  ContextFor context(pdevobj);
  return XmlConfigurationFile(*context, option, path);
}

}  // namespace qv::config
