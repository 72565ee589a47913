#include "config/file_names.h"

#include <string>

#include "config/block.h"
#include "platform/kernel/version_info.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {

WCHAR* GetUpperFileName(const WCHAR* path, WCHAR* pathCopy, WCHAR* fileName) {
  pathCopy[0] = 0;
  fileName[0] = 0;
  qv::text::CopyBounded(pathCopy, kFileNameUnits, path);
  std::u16string_view copy = qv::text::View(pathCopy);
  std::size_t slash = copy.find_last_of(u'\\');
  if (slash != std::u16string_view::npos) qv::text::CopyBounded(fileName, kFileNameUnits, copy.substr(slash + 1));
  for (WCHAR* p = fileName; *p; ++p) *p = qv::text::ToUpper(*p);
  return fileName;
}

bool GetFileVersionText(const WCHAR* file, char* text, DWORD* hasVersion) {
  text[0] = 0;
  DWORD size = GetFileVersionInfoSizeW(file, nullptr);
  if (size == 0) return false;
  if (hasVersion) *hasVersion = 1;
  BYTE* block = AllocateBlock(size);
  if (!block) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  bool ok = GetFileVersionInfoW(file, 0, size, block) &&
            VerQueryValueW(block, u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) && fixed &&
            length >= sizeof(VS_FIXEDFILEINFO);
  if (ok) {
    const DWORD parts[4] = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    for (int i = 0; i < 4; ++i) {
      if (i) qv::text::AppendBounded(text, 256, ".");
      qv::text::AppendBounded(text, 256, std::to_string(parts[i]));
    }
  }
  FreeBlock(block);
  return ok;
}

}  // namespace qv::config
