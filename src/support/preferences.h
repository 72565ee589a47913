// The preferences of the plug-in's support code: named text values, each read from the
// environment variable of that name when it exists, else from the current user's registry
// key (Software\Quenvalle\Larkspur\ by default).
#pragma once

#include <memory>
#include <string>

#include "platform/win/types.h"

class IPreferences {
 public:
  virtual bool SetPath(const WCHAR* path) = 0;
  virtual bool GetValue(const WCHAR* name, std::u16string& value) = 0;
  virtual bool SetValue(const WCHAR* name, const WCHAR* value) = 0;
  virtual ~IPreferences() = default;
};

namespace KTX {

class APreferencesImpl : public IPreferences {
 public:
  explicit APreferencesImpl(const WCHAR* path = u"Software\\Quenvalle\\Larkspur\\");
  // Replaces the key path; true.
  bool SetPath(const WCHAR* path) override;
  // The environment variable (at most 1024 characters) or else the registry value (at most
  // 2048 bytes); false when neither exists.
  bool GetValue(const WCHAR* name, std::u16string& value) override;
  // Writes the value (REG_SZ with its terminator), creating the key; true on success.
  bool SetValue(const WCHAR* name, const WCHAR* value) override;
  ~APreferencesImpl() override = default;

  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

}  // namespace KTX

// The process-wide preferences, made on first use and destroyed at process exit.
IPreferences* GetPreferences();
