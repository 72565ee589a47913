// What one run of the settings loader asks of the outside, asked once: the core driver's
// feature options, the printer's data numbers, the printer's model name and its XML
// configuration. EnablePDEV runs four loaders one after the other; a SettingsLoadScope around
// them lets them share one context, so each feature and each printer-data value costs one
// query per EnablePDEV. Without a scope each loader makes its own context.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/xml_config.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"

namespace qv::config {

class LoaderContext {
 public:
  explicit LoaderContext(DEVOBJ* pdevobj);
  ~LoaderContext();
  LoaderContext(const LoaderContext&) = delete;
  LoaderContext& operator=(const LoaderContext&) = delete;

  DEVOBJ* Device() const { return device_; }
  OEMPDev* Record() const { return device_ ? static_cast<OEMPDev*>(device_->pdevOEM) : nullptr; }
  HANDLE Printer() const { return device_ ? device_->hPrinter : nullptr; }

  // The selected option of the feature, or null when the core driver reports none.
  const std::u16string* Feature(std::u16string_view keyword);
  bool Exists(std::u16string_view keyword) { return Feature(keyword) != nullptr; }
  // The feature exists and its option is option (compared without regard to case).
  bool Is(std::u16string_view keyword, std::u16string_view option);
  bool IsTrue(std::u16string_view keyword) { return Is(keyword, u"TRUE"); }
  bool IsInstalledOrTrue(std::u16string_view keyword) { return Is(keyword, u"INSTALLED") || IsTrue(keyword); }
  bool IsAbsentOrOff(std::u16string_view keyword) {
    return !Exists(keyword) || Is(keyword, u"NOTINSTALLED") || Is(keyword, u"FALSE");
  }

  // A 32-bit printer-data number of "PrinterDriverData"; 0 when it cannot be read.
  DWORD PrinterNumber(std::u16string_view name);
  bool IsHalcyonPrinter() { return PrinterNumber(u"HalcyonPrinter") != 0; }

  // The printer's model name (empty when unknown).
  const std::u16string& ModelName();
  // The XML configuration at path, loaded once; null when it does not load.
  CQVXmlParserCommon* XmlParser(const std::u16string& path);

 private:
  DEVOBJ* device_;
  std::vector<std::pair<std::u16string, std::optional<std::u16string>>> features_;
  std::vector<std::pair<std::u16string, DWORD>> numbers_;
  std::optional<std::u16string> model_;
  std::u16string xmlPath_;
  std::unique_ptr<CQVXmlParserCommon> xml_;
};

// The context to use for the device: the scope's when one is open for it, else the own one.
class ContextFor {
 public:
  explicit ContextFor(DEVOBJ* pdevobj);
  LoaderContext& operator*() { return *context_; }
  LoaderContext* operator->() { return context_; }

 private:
  std::optional<LoaderContext> own_;
  LoaderContext* context_;
};

// Opens a shared context for the device on this thread for its lifetime.
class SettingsLoadScope {
 public:
  explicit SettingsLoadScope(DEVOBJ* pdevobj);
  ~SettingsLoadScope();
  SettingsLoadScope(const SettingsLoadScope&) = delete;
  SettingsLoadScope& operator=(const SettingsLoadScope&) = delete;

 private:
  LoaderContext context_;
  LoaderContext* previous_;
};

// Options compared without regard to case.
bool SameText(std::u16string_view a, std::u16string_view b);

}  // namespace qv::config
