// Printer data: named values below the printer's own registry key
// (HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>). The plain calls use the
// "PrinterDriverData" key, the Ex calls the key they name.
#include <cstring>

#include "platform/machine/current.h"
#include "platform/machine/registry_names.h"
#include "platform/machine/registry_store.h"
#include "platform/spooler/handles.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

namespace regstore = machine::regstore;

constexpr std::u16string_view kDriverDataKey = u"PrinterDriverData";

// A standard user changes printer data only through a handle opened for administration.
bool MayWriteData(machine::Db& db, const PrinterHandle& h) {
  if (h.access & PRINTER_ACCESS_ADMINISTER) return true;
  auto q = db.Prepare("SELECT value FROM settings WHERE name = ?");
  q.Bind(1, machine::setting::kStandardUser);
  return !(q.Step() && q.Text(0) == "1");
}

// The printer's own key, remembered in the handle because every lookup of printer data starts
// there. The check notices a key that was deleted since (its id may have been reused).
std::optional<regstore::KeyId> PrinterKey(machine::Db& db, PrinterHandle& h) {
  if (const auto id = h.keyId.load(); id != 0) {
    if (!db.Query("SELECT 1 FROM reg_keys k JOIN reg_keys p ON p.id = k.parent "
                  "WHERE k.id = ? AND k.name_upper = ? AND p.name_upper = 'PRINTERS'",
                  {id, h.nameUpper})
             ->empty())
      return id;
  }
  auto id = regstore::FindKey(db, regstore::LocalMachineRoot(db), machine::PrinterKeyPath(h.name));
  if (id) h.keyId.store(*id);
  return id;
}

std::u16string KeyPath(const PrinterHandle& h, std::u16string_view key) {
  return machine::PrinterKeyPath(h.name) + u"\\" + std::u16string(key);
}

DWORD GetData(HANDLE hPrinter, std::u16string_view key, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
              DWORD nSize, LPDWORD pcbNeeded) {
  return GuardCode([&]() -> DWORD {
    auto h = PrinterOf(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!pcbNeeded || key.empty()) return ERROR_INVALID_PARAMETER;
    auto db = machine::CurrentDatabase();
    if (!db) return ERROR_FILE_NOT_FOUND;
    std::optional<machine::RegistryValue> value;
    {
      auto lock = db->Lock();
      std::optional<regstore::KeyId> keyId = PrinterKey(*db, *h);
      if (keyId) keyId = regstore::FindKey(*db, *keyId, key);
      if (keyId) value = regstore::GetValue(*db, *keyId, text::View(pValueName));
    }
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (pType) *pType = value->type;
    *pcbNeeded = static_cast<DWORD>(value->data.size());
    if (value->data.size() > (pData ? nSize : 0)) return ERROR_MORE_DATA;
    if (!value->data.empty()) std::memcpy(pData, value->data.data(), value->data.size());
    return ERROR_SUCCESS;
  });
}

DWORD SetData(HANDLE hPrinter, std::u16string_view key, LPCWSTR pValueName, DWORD type, const BYTE* pData,
              DWORD cbData) {
  return GuardCode([&]() -> DWORD {
    auto h = PrinterOf(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (key.empty() || (!pData && cbData != 0)) return ERROR_INVALID_PARAMETER;
    if (!machine::KeyPathNamesFit(key) || !machine::ValueNameFits(text::View(pValueName))) return ERROR_INVALID_PARAMETER;
    auto db = machine::CurrentDatabase();
    if (!db) return ERROR_CANTWRITE;
    machine::Db::Transaction tx(*db);
    if (!MayWriteData(*db, *h)) return ERROR_ACCESS_DENIED;
    // A printer deleted behind the handle must not get its key back.
    if (!LoadPrinter(*db, h->nameUpper)) return ERROR_INVALID_HANDLE;
    regstore::KeyId keyId = 0;
    if (regstore::CreateKey(*db, regstore::LocalMachineRoot(*db), KeyPath(*h, key), false, &keyId) ==
        regstore::CreateResult::NonVolatileUnderVolatile)
      return ERROR_CHILD_MUST_BE_VOLATILE;
    regstore::SetValue(*db, keyId, text::View(pValueName), type,
                       std::span<const BYTE>(pData, pData ? cbData : 0));
    tx.Commit();
    return ERROR_SUCCESS;
  });
}

DWORD DeleteData(HANDLE hPrinter, std::u16string_view key, LPCWSTR pValueName) {
  return GuardCode([&]() -> DWORD {
    auto h = PrinterOf(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (key.empty()) return ERROR_INVALID_PARAMETER;
    auto db = machine::CurrentDatabase();
    if (!db) return ERROR_FILE_NOT_FOUND;
    machine::Db::Transaction tx(*db);
    if (!MayWriteData(*db, *h)) return ERROR_ACCESS_DENIED;
    auto keyId = regstore::FindKey(*db, regstore::LocalMachineRoot(*db), KeyPath(*h, key));
    if (!keyId || !regstore::DeleteValue(*db, *keyId, text::View(pValueName))) return ERROR_FILE_NOT_FOUND;
    tx.Commit();
    return ERROR_SUCCESS;
  });
}

}  // namespace
}  // namespace qv::spooler

using namespace qv::spooler;
using qv::text::View;

DWORD GetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
  return GetData(hPrinter, kDriverDataKey, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                        DWORD nSize, LPDWORD pcbNeeded) {
  return GetData(hPrinter, View(pKeyName), pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  return SetData(hPrinter, kDriverDataKey, pValueName, Type, pData, cbData);
}

DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, const BYTE* pData,
                        DWORD cbData) {
  return SetData(hPrinter, View(pKeyName), pValueName, Type, pData, cbData);
}

DWORD DeletePrinterDataW(HANDLE hPrinter, LPCWSTR pValueName) {
  return DeleteData(hPrinter, kDriverDataKey, pValueName);
}

DWORD DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  return DeleteData(hPrinter, View(pKeyName), pValueName);
}
