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

// Enumeration asks for index 0, 1, 2 ... in turn. The sort key of the last answer (kept with
// Db::Remember, so forgotten at once when the store changes) finds the next one through an
// index, so enumerating a whole key is linear; an index out of turn, or after a change, is
// counted from the start as SQL's OFFSET does.
struct Cursor {
  std::optional<Row> last;  // the row answered for index - 1 or index
  bool same = false;        // it was answered for index itself
};

Cursor FindCursor(Db& db, const std::string& name, DWORD index) {
  Cursor c;
  auto kept = db.Recall(name);
  if (!kept || kept->size() != 1) return c;
  const Row& row = kept->front();
  const auto at = row.Int(0);
  if (at + 1 == static_cast<std::int64_t>(index) || at == static_cast<std::int64_t>(index)) {
    c.last = row;
    c.same = at == static_cast<std::int64_t>(index);
  }
  return c;
}

}  // namespace

KeyId LocalMachineRoot(Db& db) { return Root(db, "HKLM"); }
KeyId UsersRoot(Db& db) { return Root(db, "HKU"); }

KeyId HiveKey(Db& db, Hive hive) {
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
      std::string sid = "S-1-5-18";
      auto rows = db.Query("SELECT value FROM settings WHERE name = 'user_sid'", {});
      if (!rows->empty()) sid = rows->front().Text(0);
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
  const std::string name = "subkey cursor " + std::to_string(key);
  const Cursor cursor = FindCursor(db, name, index);
  auto q = db.Prepare(!cursor.last ? "SELECT id, name, name_upper FROM reg_keys WHERE parent = ? "
                                     "ORDER BY name_upper LIMIT 1 OFFSET ?"
                      : cursor.same ? "SELECT id, name, name_upper FROM reg_keys WHERE parent = ? AND name_upper >= ? "
                                      "ORDER BY name_upper LIMIT 1"
                                    : "SELECT id, name, name_upper FROM reg_keys WHERE parent = ? AND name_upper > ? "
                                      "ORDER BY name_upper LIMIT 1");
  q.Bind(1, key);
  if (cursor.last)
    q.Bind(2, cursor.last->Text(1));
  else
    q.Bind(2, static_cast<std::int64_t>(index));
  if (!q.Step()) return std::nullopt;
  db.Remember(name, {Row{{std::int64_t{index}, q.Text(2)}}});
  return SubKey{q.Int(0), text::FromUtf8(q.Text(1))};
}

std::optional<NamedValue> ValueAt(Db& db, KeyId key, DWORD index) {
  const std::string name = "value cursor " + std::to_string(key);
  const Cursor cursor = FindCursor(db, name, index);
  auto q = db.Prepare(!cursor.last ? "SELECT name, type, data, seq FROM reg_values WHERE key_id = ? "
                                     "ORDER BY seq LIMIT 1 OFFSET ?"
                      : cursor.same ? "SELECT name, type, data, seq FROM reg_values WHERE key_id = ? AND seq >= ? "
                                      "ORDER BY seq LIMIT 1"
                                    : "SELECT name, type, data, seq FROM reg_values WHERE key_id = ? AND seq > ? "
                                      "ORDER BY seq LIMIT 1");
  q.Bind(1, key).Bind(2, cursor.last ? cursor.last->Int(1) : static_cast<std::int64_t>(index));
  if (!q.Step()) return std::nullopt;
  db.Remember(name, {Row{{std::int64_t{index}, q.Int(3)}}});
  return NamedValue{text::FromUtf8(q.Text(0)), RegistryValue{static_cast<DWORD>(q.Int(1)), q.Blob(2)}};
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
