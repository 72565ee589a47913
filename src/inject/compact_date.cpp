#include "inject/compact_date.h"

#include <cstdio>

namespace qv::inject {

void AppendCompactDateTime(std::string& out, const SYSTEMTIME& time) {
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%u%02u%02u%02u%02u%02u", time.wYear, time.wMonth, time.wDay,
                              time.wHour, time.wMinute, time.wSecond);
  if (n > 0) out.append(digits, static_cast<size_t>(n));
}

}  // namespace qv::inject
