#include "config/loader_context.h"

#include "device/printer_identity.h"
#include "device/spooler_query.h"
#include "device_state/core_services.h"
#include "platform/spooler/spooler.h"
#include "platform/text/wide.h"

namespace qv::config {

namespace {

thread_local LoaderContext* tScopeContext = nullptr;


}  // namespace

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

LoaderContext::LoaderContext(DEVOBJ* pdevobj) : device_(pdevobj) {}
LoaderContext::~LoaderContext() = default;

const std::u16string* LoaderContext::Feature(std::u16string_view keyword) {
  for (auto& [name, option] : features_)
    if (name == keyword) return option ? &*option : nullptr;
  std::u16string key(keyword);
  WCHAR option[kFeatureOptionUnits];
  char answer[kFeatureAnswerBytes];
  std::optional<std::u16string> value;
  if (GetFeatureSetting(device_, key.c_str(), option, answer) == 1) value.emplace(option);
  features_.emplace_back(std::move(key), std::move(value));
  auto& stored = features_.back().second;
  return stored ? &*stored : nullptr;
}

bool LoaderContext::Is(std::u16string_view keyword, std::u16string_view option) {
  const std::u16string* value = Feature(keyword);
  return value != nullptr && SameText(*value, option);
}

DWORD LoaderContext::PrinterNumber(std::u16string_view name) {
  for (auto& [key, value] : numbers_)
    if (key == name) return value;
  std::u16string key(name);
  DWORD value = 0;
  if (HANDLE printer = Printer()) {
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, key.c_str(), &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) !=
        ERROR_SUCCESS)
      value = 0;
  }
  numbers_.emplace_back(std::move(key), value);
  return value;
}

const std::u16string& LoaderContext::ModelName() {
  if (!model_) {
    model_.emplace();
    if (HANDLE printer = Printer()) {
      qv::device::Block block = qv::device::GetModelName(printer);
      if (block) {
        const auto* text = block.As<const WCHAR>();
        std::size_t units = block.size / sizeof(WCHAR), n = 0;
        while (n < units && text[n] != 0) ++n;
        model_->assign(text, n);
      }
    }
  }
  return *model_;
}

CQVXmlParserCommon* LoaderContext::XmlParser(const std::u16string& path) {
  if (!xml_ || xmlPath_ != path) {
    xml_ = std::make_unique<CQVXmlParserCommon>(path.c_str());
    xmlPath_ = path;
  }
  return xml_->IsLoaded() ? xml_.get() : nullptr;
}

ContextFor::ContextFor(DEVOBJ* pdevobj) {
  if (tScopeContext != nullptr && tScopeContext->Device() == pdevobj) {
    context_ = tScopeContext;
  } else {
    own_.emplace(pdevobj);
    context_ = &*own_;
  }
}

SettingsLoadScope::SettingsLoadScope(DEVOBJ* pdevobj) : context_(pdevobj), previous_(tScopeContext) {
  tScopeContext = &context_;
}

SettingsLoadScope::~SettingsLoadScope() { tScopeContext = previous_; }

}  // namespace qv::config
