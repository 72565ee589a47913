#include "platform/kernel/resources.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/kernel/locale.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resource_section.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

using qv::kernel::ResourceEntry;
using qv::kernel::ResourceImage;

constexpr WORD kUsEnglish = 0x0409;

template <typename T>
T Fail(DWORD error) {
  SetLastError(error);
  return T{};
}

// The numeric id of a type or name: MAKEINTRESOURCEW, or the text "#123".
std::optional<WORD> IdOf(LPCWSTR name) {
  if (!name) return std::nullopt;
  if (IS_INTRESOURCE(name)) return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (name[0] != u'#' || name[1] == 0) return std::nullopt;
  DWORD value = 0;
  for (const WCHAR* p = name + 1; *p; ++p) {
    if (*p < u'0' || *p > u'9') return std::nullopt;
    value = value * 10 + static_cast<DWORD>(*p - u'0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<WORD>(value);
}

std::shared_ptr<const ResourceImage> ImageOfModule(HMODULE module) {
  if (!module) module = GetModuleHandleW(nullptr);
  auto host = qv::kernel::ModuleHostPath(module);
  if (!host) return Fail<std::shared_ptr<const ResourceImage>>(ERROR_RESOURCE_DATA_NOT_FOUND);
  auto result = qv::kernel::ResourceImageOfFile(*host);
  if (!result.image) {
    // A module whose file has no section simply has no resources.
    SetLastError(result.error == ERROR_BAD_FORMAT ? ERROR_BAD_FORMAT : ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  return result.image;
}

// The entries of one type and name, or the error that says which part is missing.
std::vector<const ResourceEntry*> EntriesOf(const ResourceImage& image, WORD type, WORD name, DWORD* error) {
  std::vector<const ResourceEntry*> found;
  bool typeSeen = false;
  for (const ResourceEntry& entry : image.entries) {
    if (entry.type != type) continue;
    typeSeen = true;
    if (entry.name == name) found.push_back(&entry);
  }
  std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->language < b->language; });
  *error = found.empty() ? (typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND) : 0;
  return found;
}

HRSRC AsHandle(const ResourceEntry* entry) {
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

HRSRC FindDefault(const std::vector<const ResourceEntry*>& entries) {
  for (WORD language : {WORD{0}, GetUserDefaultUILanguage(), kUsEnglish})
    for (const ResourceEntry* entry : entries)
      if (entry->language == language) return AsHandle(entry);
  return AsHandle(entries.front());
}

}  // namespace

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  auto typeId = IdOf(type);
  auto nameId = IdOf(name);
  if (!typeId) return Fail<HRSRC>(ERROR_RESOURCE_TYPE_NOT_FOUND);
  if (!nameId) return Fail<HRSRC>(ERROR_RESOURCE_NAME_NOT_FOUND);
  auto image = ImageOfModule(module);
  if (!image) return nullptr;
  DWORD error = 0;
  auto entries = EntriesOf(*image, *typeId, *nameId, &error);
  if (error) return Fail<HRSRC>(error);
  if (language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) return FindDefault(entries);
  for (const ResourceEntry* entry : entries)
    if (entry->language == language) return AsHandle(entry);
  return Fail<HRSRC>(ERROR_RESOURCE_LANG_NOT_FOUND);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return FindResourceExW(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  const ResourceImage* image = qv::kernel::ImageOfEntry(resource);
  if (!image) return Fail<HGLOBAL>(ERROR_INVALID_HANDLE);
  return const_cast<BYTE*>(image->DataOf(*reinterpret_cast<const ResourceEntry*>(resource)));
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!qv::kernel::IsKnownResourceEntry(resource)) return Fail<DWORD>(ERROR_INVALID_HANDLE);
  return reinterpret_cast<const ResourceEntry*>(resource)->size;
}

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW callback, LONG_PTR param) {
  if (!callback) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  auto image = ImageOfModule(module);
  if (!image) return FALSE;
  std::vector<WORD> types;
  for (const ResourceEntry& entry : image->entries) types.push_back(entry.type);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  if (types.empty()) return Fail<BOOL>(ERROR_RESOURCE_TYPE_NOT_FOUND);
  for (WORD type : types)
    if (!callback(module, MAKEINTRESOURCEW(type), param)) return Fail<BOOL>(ERROR_RESOURCE_ENUM_USER_STOP);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW callback, LONG_PTR param) {
  if (!callback) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  auto typeId = IdOf(type);
  auto nameId = IdOf(name);
  if (!typeId) return Fail<BOOL>(ERROR_RESOURCE_TYPE_NOT_FOUND);
  if (!nameId) return Fail<BOOL>(ERROR_RESOURCE_NAME_NOT_FOUND);
  auto image = ImageOfModule(module);
  if (!image) return FALSE;
  DWORD error = 0;
  auto entries = EntriesOf(*image, *typeId, *nameId, &error);
  if (error) return Fail<BOOL>(error);
  for (const ResourceEntry* entry : entries)
    if (!callback(module, type, name, entry->language, param)) return Fail<BOOL>(ERROR_RESOURCE_ENUM_USER_STOP);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0) return Fail<int>(ERROR_INVALID_PARAMETER);
  if (bufferMax > 0) buffer[0] = 0;
  HRSRC block = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
  if (!block) return 0;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, block)));
  DWORD size = SizeofResource(instance, block);
  DWORD error = 0;
  auto text = qv::kernel::StringInBlock(std::span<const BYTE>(data, size), id & 15, &error);
  if (!text) return Fail<int>(error);
  if (bufferMax == 0) {
    const WCHAR* start = text->data();
    std::memcpy(buffer, &start, sizeof start);  // the caller's buffer holds a pointer here
    return static_cast<int>(text->size());
  }
  int copied = std::min<int>(static_cast<int>(text->size()), bufferMax - 1);
  std::copy_n(text->data(), copied, buffer);
  buffer[copied] = 0;
  SetLastError(ERROR_SUCCESS);
  return copied;
}
