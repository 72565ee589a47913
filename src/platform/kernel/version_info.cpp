#include "platform/kernel/version_info.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/kernel/machine_path.h"
#include "platform/kernel/resource_section.h"
#include "platform/kernel/resources.h"
#include "platform/text/case.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

using qv::kernel::ResourceEntry;
using qv::kernel::VersionBlockHeader;
using qv::kernel::VersionRecordHeader;

constexpr WORD kVersionType = 16;
constexpr WORD kVersionName = 1;

template <typename T>
T Fail(DWORD error) {
  SetLastError(error);
  return T{};
}

struct VersionData {
  std::shared_ptr<const qv::kernel::ResourceImage> image;
  const BYTE* bytes = nullptr;
  DWORD size = 0;
};

// The version resource of a file, its header checked against the resource's size.
std::optional<VersionData> ReadVersionData(LPCWSTR fileName) {
  auto path = qv::kernel::ResolveMachinePath(fileName);
  if (!path) return std::nullopt;
  // The resources are read by the real name of the file that the open beneath the machine found.
  qv::kernel::UniqueFd file(qv::kernel::OpenMachineFile(*path, O_RDONLY));
  if (!file) return Fail<std::optional<VersionData>>(errno == ENOENT ? ERROR_FILE_NOT_FOUND : qv::kernel::ErrorFromErrno(errno));
  auto real = qv::kernel::RealPathInMachine(*path, file.Get());
  if (!real) return Fail<std::optional<VersionData>>(ERROR_RESOURCE_DATA_NOT_FOUND);
  auto result = qv::kernel::ResourceImageOfFile(*real);
  if (!result.image) return Fail<std::optional<VersionData>>(result.error);
  for (const ResourceEntry& entry : result.image->entries) {
    if (entry.type != kVersionType || entry.name != kVersionName) continue;
    auto block = qv::kernel::VersionBlockOf(std::span<const BYTE>(result.image->DataOf(entry), entry.size));
    if (block.empty()) return Fail<std::optional<VersionData>>(ERROR_BAD_FORMAT);
    return VersionData{result.image, block.data(), static_cast<DWORD>(block.size())};
  }
  return Fail<std::optional<VersionData>>(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// "\", "\VarFileInfo\Translation", ...: one leading backslash, none at the end.
std::u16string NormalKey(std::u16string_view query) {
  std::u16string key = u"\\";
  for (char16_t c : query)
    if (c != u'\\' || key.back() != u'\\') key += c;
  if (key.size() > 1 && key.back() == u'\\') key.pop_back();
  return key;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  auto data = ReadVersionData(fileName);
  if (!data) return 0;
  SetLastError(ERROR_SUCCESS);
  return data->size;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID out) {
  if (!out) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  if (length < sizeof(VersionBlockHeader)) return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER);
  auto data = ReadVersionData(fileName);
  if (!data) return FALSE;
  DWORD copied = std::min(length, data->size);
  std::memcpy(out, data->bytes, copied);
  // A block cut short says so in its own header, so queries stay inside what was copied.
  std::memcpy(static_cast<BYTE*>(out) + offsetof(VersionBlockHeader, size), &copied, sizeof copied);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (length) *length = 0;
  if (!block || !subBlock || !buffer) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  *buffer = nullptr;
  const auto* bytes = static_cast<const BYTE*>(block);
  VersionBlockHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (std::memcmp(header.magic, "QVVI", 4) != 0 || header.size < sizeof header) return Fail<BOOL>(ERROR_INVALID_DATA);
  std::u16string wanted = NormalKey(subBlock);
  std::size_t offset = sizeof header;
  for (DWORD i = 0; i < header.recordCount; ++i) {
    VersionRecordHeader record;
    if (header.size - offset < sizeof record) break;
    std::memcpy(&record, bytes + offset, sizeof record);
    std::size_t keyBytes = qv::kernel::PadTo4(std::size_t{record.keyUnits} * 2);
    std::size_t valueBytes = qv::kernel::PadTo4(record.valueBytes);
    if (header.size - offset - sizeof record < keyBytes ||
        header.size - offset - sizeof record - keyBytes < valueBytes)
      break;
    const BYTE* keyStart = bytes + offset + sizeof record;
    std::u16string key(record.keyUnits, u'\0');
    std::memcpy(key.data(), keyStart, std::size_t{record.keyUnits} * 2);
    if (qv::text::EqualsNoCase(key, wanted)) {
      *buffer = const_cast<BYTE*>(keyStart + keyBytes);
      if (length)
        *length = record.kind == qv::kernel::kVersionValueText ? record.valueBytes / 2 : record.valueBytes;
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    offset += sizeof record + keyBytes + valueBytes;
  }
  return Fail<BOOL>(ERROR_RESOURCE_TYPE_NOT_FOUND);
}
