#include "platform/kernel/environment.h"
#include "platform/kernel/system_info.h"

QV_PLATFORM_API int GetSystemMetrics(int index) {
  if (index != SM_REMOTESESSION) return 0;
  WCHAR session[64] = {};
  const DWORD length = GetEnvironmentVariableW(u"SESSIONNAME", session, 64);
  if (length < 4 || length >= 64) return 0;
  auto upper = [](WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c; };
  return upper(session[0]) == u'R' && upper(session[1]) == u'D' && upper(session[2]) == u'P' && session[3] == u'-';
}
