#include "platform/security/token.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/security/sid_text.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"

namespace {

inline constexpr DWORD ERROR_NO_TOKEN = 1008;

class Token : public qv::kernel::KernelObject {
 public:
  Token(std::vector<BYTE> sid, DWORD access) : sid_(std::move(sid)), access_(access) {}
  const std::vector<BYTE>& Sid() const { return sid_; }
  DWORD Access() const { return access_; }

 private:
  std::vector<BYTE> sid_;
  DWORD access_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  *token = nullptr;
  if (process != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
  std::vector<BYTE> sid;
  try {
    auto text = qv::kernel::CurrentUserSid();
    if (!text || !qv::security::ParseSidText(qv::text::FromUtf8(*text), &sid)) return Fail(ERROR_NO_TOKEN);
  } catch (const std::exception&) {
    return Fail(ERROR_NO_TOKEN);
  }
  *token = qv::kernel::AddHandle(std::make_shared<Token>(std::move(sid), desiredAccess));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS informationClass, LPVOID information, DWORD length,
                         PDWORD returnLength) {
  if (!returnLength) return Fail(ERROR_INVALID_PARAMETER);
  auto token = qv::kernel::ObjectOf<Token>(handle);
  if (!token) return FALSE;
  if (!(token->Access() & TOKEN_QUERY)) return Fail(ERROR_ACCESS_DENIED);
  if (informationClass != TokenUser) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + token->Sid().size());
  *returnLength = needed;
  if (!information || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* bytes = static_cast<BYTE*>(information);
  std::memcpy(bytes + sizeof(TOKEN_USER), token->Sid().data(), token->Sid().size());
  TOKEN_USER user{{bytes + sizeof(TOKEN_USER), 0}};
  std::memcpy(bytes, &user, sizeof user);
  return TRUE;
}
