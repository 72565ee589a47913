#include "platform/security/sid.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/local_memory.h"
#include "platform/machine/current.h"
#include "platform/security/sid_text.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

const SID* AsSid(PSID sid) { return static_cast<const SID*>(sid); }

struct Account {
  std::u16string name, domain;
  int kind = 0;
};

bool FindAccount(std::u16string_view sidText, Account* out) {
  auto current = qv::machine::CurrentDatabase();
  if (!current) return false;
  try {
    auto lock = current->Lock();
    auto q = current->Prepare("SELECT name, domain, kind FROM users WHERE upper(sid) = ?");
    q.Bind(1, qv::text::ToUpperUtf8(qv::text::ToUtf8(sidText)));
    if (!q.Step()) return false;
    out->name = qv::text::FromUtf8(q.Text(0));
    out->domain = qv::text::FromUtf8(q.Text(1));
    out->kind = static_cast<int>(q.Int(2));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsLocalSystem(LPCWSTR systemName) {
  std::u16string_view name = qv::text::View(systemName);
  while (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
  if (name.empty()) return true;
  auto current = qv::machine::CurrentMachine();
  if (!current) return false;
  auto computer = current->Setting("computer_name");
  return computer && qv::text::EqualsNoCase(name, qv::text::FromUtf8(*computer));
}

}  // namespace

BOOL IsValidSid(PSID sid) {
  return sid && AsSid(sid)->Revision == SID_REVISION && AsSid(sid)->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID sid) {
  if (!IsValidSid(sid)) return 0;
  return 8 + 4 * DWORD{AsSid(sid)->SubAuthorityCount};
}

BOOL EqualSid(PSID a, PSID b) {
  if (!IsValidSid(a) || !IsValidSid(b)) return Fail(ERROR_INVALID_SID);
  SetLastError(0);
  return GetLengthSid(a) == GetLengthSid(b) && std::memcmp(a, b, GetLengthSid(a)) == 0;
}

BOOL CopySid(DWORD destinationLength, PSID destination, PSID source) {
  if (!IsValidSid(source)) return Fail(ERROR_INVALID_SID);
  const DWORD length = GetLengthSid(source);
  if (!destination || destinationLength < length) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memmove(destination, source, length);
  return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
  if (!text || !sid) return Fail(ERROR_INVALID_PARAMETER);
  *sid = nullptr;
  std::vector<BYTE> bytes;
  if (!qv::security::ParseSidText(qv::text::View(text), &bytes)) return Fail(ERROR_INVALID_SID);
  void* block = LocalAlloc(LMEM_FIXED, bytes.size());
  if (!block) return FALSE;
  std::memcpy(block, bytes.data(), bytes.size());
  *sid = block;
  return TRUE;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  if (!sid || !text) return Fail(ERROR_INVALID_PARAMETER);
  *text = nullptr;
  if (!IsValidSid(sid)) return Fail(ERROR_INVALID_SID);
  const std::u16string form = qv::security::SidText(sid);
  auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (form.size() + 1) * sizeof(WCHAR)));
  if (!block) return FALSE;
  std::memcpy(block, form.c_str(), (form.size() + 1) * sizeof(WCHAR));
  *text = block;
  return TRUE;
}

BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameLength, LPWSTR domain,
                       LPDWORD domainLength, PSID_NAME_USE use) {
  if (!nameLength || !domainLength || !use) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsValidSid(sid)) return Fail(ERROR_INVALID_SID);
  if (!IsLocalSystem(systemName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
  Account account;
  if (!FindAccount(qv::security::SidText(sid), &account)) return Fail(ERROR_NONE_MAPPED);
  const DWORD nameNeeded = static_cast<DWORD>(account.name.size() + 1);
  const DWORD domainNeeded = static_cast<DWORD>(account.domain.size() + 1);
  if (!name || *nameLength < nameNeeded || !domain || *domainLength < domainNeeded) {
    *nameLength = nameNeeded;
    *domainLength = domainNeeded;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(name, account.name.c_str(), nameNeeded * sizeof(WCHAR));
  std::memcpy(domain, account.domain.c_str(), domainNeeded * sizeof(WCHAR));
  *nameLength = nameNeeded - 1;
  *domainLength = domainNeeded - 1;
  *use = static_cast<SID_NAME_USE>(account.kind);
  return TRUE;
}
