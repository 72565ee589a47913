#include "platform/machine/registry_store.h"

#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::machine::regstore {

namespace {

KeyId Root(Db& db, std::string_view name) {
  {
    auto rows = db.Query("SELECT id FROM reg_keys WHERE parent IS NULL AND name_upper = ?", {name});
    if (!rows->empty()) return rows->front().Int(0);
  }
  db.Prepare("INSERT INTO reg_keys(parent, name, name_upper) VALUES (NULL, ?, ?)").Bind(1, name).Bind(2, name).Run();
  return db.LastInsertId();
}

std::optional<KeyId> Child(Db& db, KeyId parent, std::u16string_view name) {
  const std::string upper = text::ToUtf8(text::ToUpper(name));
  auto rows = db.Query("SELECT id FROM reg_keys WHERE parent = ? AND name_upper = ?", {parent, upper});
  if (rows->empty()) return std::nullopt;
  return rows->front().Int(0);
}

// Enumeration asks for index 0, 1, 2 ... in turn. Each read takes the next batch of rows in
// sort order, starting after the last row of the batch before (through an index), and keeps it
// with Db::Remember, which forgets it as soon as the store changes. Enumerating a whole key so
// costs one seek per batch and is linear; an index out of turn, or after a change, is counted
// from the start as SQL's OFFSET does.
constexpr int kEnumBatch = 64;

// The kept batch: the first row holds the index of the second; the others are result rows.
struct EnumBatch {
  std::shared_ptr<const Rows> rows;
  std::int64_t first = 0;
  std::size_t Count() const { return rows ? rows->size() - 1 : 0; }
  const Row* At(DWORD index) const {
    const auto at = static_cast<std::int64_t>(index) - first;
    return rows && at >= 0 && at < static_cast<std::int64_t>(Count()) ? &(*rows)[at + 1] : nullptr;
  }
  // The batch ends just before index: the next one continues after its last row.
  const Row* Before(DWORD index) const {
    return Count() > 0 && first + static_cast<std::int64_t>(Count()) == static_cast<std::int64_t>(index)
               ? &rows->back()
               : nullptr;
  }
};

EnumBatch RecallBatch(Db& db, const std::string& name) {
  EnumBatch batch;
  batch.rows = db.Recall(name);
  if (!batch.rows || batch.rows->empty()) batch.rows = nullptr;
  else batch.first = batch.rows->front().Int(0);
  return batch;
}

enum class Cell { Int, Text, Blob };

// Reads the statement's rows, columns of the kinds given, as the batch that starts at index
// and keeps it. Null when the statement gave no row.
std::shared_ptr<const Rows> KeepBatch(Db& db, const std::string& name, Stmt& q, std::initializer_list<Cell> kinds,
                                      DWORD index) {
  Rows rows{Row{{std::int64_t{index}}}};
  while (q.Step()) {
    Row row;
    int c = 0;
    for (Cell kind : kinds) {
      if (q.IsNull(c)) row.cells.emplace_back(std::monostate{});
      else if (kind == Cell::Int) row.cells.emplace_back(q.Int(c));
      else if (kind == Cell::Text) row.cells.emplace_back(q.Text(c));
      else row.cells.emplace_back(q.Blob(c));
      ++c;
    }
    rows.push_back(std::move(row));
  }
  if (rows.size() == 1) return nullptr;
  return db.Remember(name, std::move(rows));
}

}  // namespace

KeyId LocalMachineRoot(Db& db) { return Root(db, "HKLM"); }
KeyId UsersRoot(Db& db) { return Root(db, "HKU"); }

KeyId HiveKey(Db& db, Hive hive, std::string_view userSid) {
  switch (hive) {
    case Hive::LocalMachine:
      return LocalMachineRoot(db);
    case Hive::Users:
      return UsersRoot(db);
    case Hive::ClassesRoot: {
      KeyId id = 0;
      CreateKey(db, LocalMachineRoot(db), u"SOFTWARE\\Classes", false, &id);
      return id;
    }
    case Hive::CurrentUser: {
      std::string sid = userSid.empty() ? "S-1-5-18" : std::string(userSid);
      if (userSid.empty()) {
        auto rows = db.Query("SELECT value FROM settings WHERE name = 'user_sid'", {});
        if (!rows->empty()) sid = rows->front().Text(0);
      }
      KeyId id = 0;
      CreateKey(db, UsersRoot(db), text::FromUtf8(sid), false, &id);
      return id;
    }
  }
  return LocalMachineRoot(db);
}

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<KeyId> FindKey(Db& db, KeyId from, std::u16string_view relPath) {
  KeyId id = from;
  for (auto part : SplitPath(relPath)) {
    auto next = Child(db, id, part);
    if (!next) return std::nullopt;
    id = *next;
  }
  return id;
}

bool IsVolatile(Db& db, KeyId key) {
  auto rows = db.Query("SELECT volatile FROM reg_keys WHERE id = ?", {key});
  return !rows->empty() && rows->front().Int(0) != 0;
}

bool KeyExists(Db& db, KeyId key) { return !db.Query("SELECT 1 FROM reg_keys WHERE id = ?", {key})->empty(); }

CreateResult CreateKey(Db& db, KeyId from, std::u16string_view relPath, bool isVolatile, KeyId* out) {
  KeyId id = from;
  bool created = false;
  bool parentVolatile = IsVolatile(db, from);
  for (auto part : SplitPath(relPath)) {
    if (auto next = Child(db, id, part)) {
      id = *next;
      parentVolatile = IsVolatile(db, id);
      continue;
    }
    if (parentVolatile && !isVolatile) return CreateResult::NonVolatileUnderVolatile;
    db.Prepare("INSERT INTO reg_keys(parent, name, name_upper, volatile) VALUES (?, ?, ?, ?)")
        .Bind(1, id)
        .Bind(2, text::ToUtf8(part))
        .Bind(3, text::ToUtf8(text::ToUpper(part)))
        .Bind(4, isVolatile ? 1 : 0)
        .Run();
    id = db.LastInsertId();
    parentVolatile = isVolatile;
    created = true;
  }
  if (out) *out = id;
  return created ? CreateResult::Created : CreateResult::Opened;
}

std::optional<RegistryValue> GetValue(Db& db, KeyId key, std::u16string_view name) {
  const std::string upper = text::ToUtf8(text::ToUpper(name));
  auto rows = db.Query("SELECT type, data FROM reg_values WHERE key_id = ? AND name_upper = ?", {key, upper});
  if (rows->empty()) return std::nullopt;
  return RegistryValue{static_cast<DWORD>(rows->front().Int(0)), rows->front().Blob(1)};
}

void SetValue(Db& db, KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data) {
  std::string upper = text::ToUtf8(text::ToUpper(name));
  auto update = db.Prepare("UPDATE reg_values SET type = ?, data = ? WHERE key_id = ? AND name_upper = ?");
  update.Bind(1, static_cast<std::int64_t>(type)).BindBlob(2, data).Bind(3, key).Bind(4, upper).Run();
  if (db.Changes() > 0) return;
  db.Prepare(
        "INSERT INTO reg_values(key_id, name, name_upper, type, data, seq) VALUES (?, ?, ?, ?, ?, "
        "(SELECT IFNULL(MAX(seq), 0) + 1 FROM reg_values WHERE key_id = ?1))")
      .Bind(1, key)
      .Bind(2, text::ToUtf8(name))
      .Bind(3, upper)
      .Bind(4, static_cast<std::int64_t>(type))
      .BindBlob(5, data)
      .Run();
}

bool DeleteValue(Db& db, KeyId key, std::u16string_view name) {
  db.Prepare("DELETE FROM reg_values WHERE key_id = ? AND name_upper = ?")
      .Bind(1, key)
      .Bind(2, text::ToUtf8(text::ToUpper(name)))
      .Run();
  return db.Changes() > 0;
}

std::vector<SubKey> SubKeys(Db& db, KeyId key) {
  std::vector<SubKey> out;
  auto q = db.Prepare("SELECT id, name FROM reg_keys WHERE parent = ? ORDER BY name_upper");
  q.Bind(1, key);
  while (q.Step()) out.push_back({q.Int(0), text::FromUtf8(q.Text(1))});
  return out;
}

std::optional<SubKey> SubKeyAt(Db& db, KeyId key, DWORD index) {
  const std::string name = "subkey batch " + std::to_string(key);
  EnumBatch batch = RecallBatch(db, name);
  const Row* row = batch.At(index);
  if (!row) {
    const Row* last = batch.Before(index);
    auto q = db.Prepare(last ? "SELECT id, name, name_upper FROM reg_keys WHERE parent = ? AND name_upper > ? "
                               "ORDER BY name_upper LIMIT ?"
                             : "SELECT id, name, name_upper FROM reg_keys WHERE parent = ? "
                               "ORDER BY name_upper LIMIT ? OFFSET ?");
    q.Bind(1, key);
    if (last)
      q.Bind(2, last->Text(2)).Bind(3, std::int64_t{kEnumBatch});
    else
      q.Bind(2, std::int64_t{kEnumBatch}).Bind(3, static_cast<std::int64_t>(index));
    batch = {KeepBatch(db, name, q, {Cell::Int, Cell::Text, Cell::Text}, index), index};
    row = batch.At(index);
    if (!row) return std::nullopt;
  }
  return SubKey{row->Int(0), text::FromUtf8(row->Text(1))};
}

std::optional<NamedValue> ValueAt(Db& db, KeyId key, DWORD index) {
  const std::string name = "value batch " + std::to_string(key);
  EnumBatch batch = RecallBatch(db, name);
  const Row* row = batch.At(index);
  if (!row) {
    const Row* last = batch.Before(index);
    auto q = db.Prepare(last ? "SELECT name, type, data, seq FROM reg_values WHERE key_id = ? AND seq > ? "
                               "ORDER BY seq LIMIT ?"
                             : "SELECT name, type, data, seq FROM reg_values WHERE key_id = ? "
                               "ORDER BY seq LIMIT ? OFFSET ?");
    q.Bind(1, key);
    if (last)
      q.Bind(2, last->Int(3)).Bind(3, std::int64_t{kEnumBatch});
    else
      q.Bind(2, std::int64_t{kEnumBatch}).Bind(3, static_cast<std::int64_t>(index));
    batch = {KeepBatch(db, name, q, {Cell::Text, Cell::Int, Cell::Blob, Cell::Int}, index), index};
    row = batch.At(index);
    if (!row) return std::nullopt;
  }
  return NamedValue{text::FromUtf8(row->Text(0)), RegistryValue{static_cast<DWORD>(row->Int(1)), row->Blob(2)}};
}

DWORD ValueCount(Db& db, KeyId key) {
  auto q = db.Prepare("SELECT COUNT(*) FROM reg_values WHERE key_id = ?");
  q.Bind(1, key);
  return q.Step() ? static_cast<DWORD>(q.Int(0)) : 0;
}

DWORD SubKeyCount(Db& db, KeyId key) {
  auto q = db.Prepare("SELECT COUNT(*) FROM reg_keys WHERE parent = ?");
  q.Bind(1, key);
  return q.Step() ? static_cast<DWORD>(q.Int(0)) : 0;
}

void DeleteTree(Db& db, KeyId key) {
  // Foreign keys cascade to subkeys and values.
  db.Prepare("DELETE FROM reg_keys WHERE id = ?").Bind(1, key).Run();
}

void DeleteVolatileKeys(Db& db) { db.Prepare("DELETE FROM reg_keys WHERE volatile = 1").Run(); }

}  // namespace qv::machine::regstore
