#include "platform/spooler/store.h"

#include <cstring>

#include "platform/ddk/devmode.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::spooler {

using text::FromUtf8;

namespace {

constexpr const char* kPrinterColumns =
    "SELECT name_upper, name, server, share_name, port, driver, comment, location, sep_file, print_processor, "
    "datatype, parameters, attributes, priority, default_priority, start_time, until_time, status, dev_mode "
    "FROM printers ";

template <class Source>  // a machine::Stmt on a row, or a machine::Row
PrinterRow ReadPrinter(const Source& q) {
  PrinterRow r;
  r.nameUpper = q.Text(0);
  r.name = FromUtf8(q.Text(1));
  r.server = FromUtf8(q.Text(2));
  while (!r.server.empty() && r.server.front() == u'\\') r.server.erase(0, 1);
  r.shareName = FromUtf8(q.Text(3));
  r.port = FromUtf8(q.Text(4));
  r.driver = FromUtf8(q.Text(5));
  r.comment = FromUtf8(q.Text(6));
  r.location = FromUtf8(q.Text(7));
  r.sepFile = FromUtf8(q.Text(8));
  r.printProcessor = FromUtf8(q.Text(9));
  r.datatype = FromUtf8(q.Text(10));
  r.parameters = FromUtf8(q.Text(11));
  r.attributes = static_cast<DWORD>(q.Int(12));
  r.priority = static_cast<DWORD>(q.Int(13));
  r.defaultPriority = static_cast<DWORD>(q.Int(14));
  r.startTime = static_cast<DWORD>(q.Int(15));
  r.untilTime = static_cast<DWORD>(q.Int(16));
  r.status = static_cast<DWORD>(q.Int(17));
  if (!q.IsNull(18)) r.devMode = q.Blob(18);
  return r;
}

}  // namespace

std::string Upper(std::u16string_view text) { return text::ToUtf8(text::ToUpper(text)); }

std::u16string PrinterRow::ServerName() const { return server.empty() ? std::u16string() : u"\\\\" + server; }

std::u16string PrinterRow::FullName() const { return server.empty() ? name : ServerName() + u"\\" + name; }

std::optional<PrinterRow> LoadPrinter(Db& db, std::string_view nameUpper) {
  // Read on every open and every printer query of a job, so the row comes from the read cache.
  static const std::string sql = std::string(kPrinterColumns) + "WHERE name_upper = ?";
  auto rows = db.Query(sql, {nameUpper});
  if (rows->empty()) return std::nullopt;
  return ReadPrinter(rows->front());
}

std::vector<PrinterRow> LoadPrinters(Db& db) {
  std::vector<PrinterRow> rows;
  auto q = db.Prepare(std::string(kPrinterColumns) + "ORDER BY seq");
  while (q.Step()) rows.push_back(ReadPrinter(q));
  return rows;
}

DWORD JobCount(Db& db, std::string_view printerUpper) {
  auto rows = db.Query("SELECT COUNT(*) FROM jobs WHERE printer_upper = ?", {printerUpper});
  return rows->empty() ? 0 : static_cast<DWORD>(rows->front().Int(0));
}

std::u16string ComputerName(Db& db) {
  auto rows = db.Query("SELECT value FROM settings WHERE name = 'computer_name'", {});
  return rows->empty() ? u"QVHOST" : FromUtf8(rows->front().Text(0));
}

bool IsLocalServer(Db& db, std::u16string_view name) {
  if (name.empty()) return true;
  return name.starts_with(u"\\\\") && text::EqualsNoCase(name.substr(2), ComputerName(db));
}

std::optional<PrinterRow> FindPrinter(Db& db, std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  if (!name.starts_with(u"\\\\")) return LoadPrinter(db, Upper(name));
  std::size_t slash = name.find(u'\\', 2);
  if (slash == std::u16string_view::npos) return std::nullopt;
  std::u16string_view server = name.substr(2, slash - 2);
  auto row = LoadPrinter(db, Upper(name.substr(slash + 1)));
  if (!row) return std::nullopt;
  bool sameServer = row->server.empty() ? text::EqualsNoCase(server, ComputerName(db))
                                        : text::EqualsNoCase(server, row->server);
  if (!sameServer) return std::nullopt;
  return row;
}

std::span<const BYTE> WholeDevMode(const std::vector<BYTE>& stored) {
  constexpr std::size_t kHead = offsetof(DEVMODEW, dmFields);
  if (stored.size() < kHead) return {};
  WORD size = 0, extra = 0;
  std::memcpy(&size, stored.data() + offsetof(DEVMODEW, dmSize), sizeof size);
  std::memcpy(&extra, stored.data() + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  std::size_t whole = std::size_t{size} + extra;
  if (size < kHead || whole > stored.size()) return {};
  return std::span<const BYTE>(stored.data(), whole);
}

}  // namespace qv::spooler
