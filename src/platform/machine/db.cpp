#include "platform/machine/db.h"

namespace qv::machine {

Stmt::~Stmt() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Stmt& Stmt::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Stmt& Stmt::Bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindBlob(int index, std::span<const BYTE> data) {
  // A zero-length value is stored as an empty blob, not NULL: REG_BINARY of no bytes exists.
  static const BYTE kEmpty = 0;
  sqlite3_bind_blob(stmt_, index, data.empty() ? &kEmpty : data.data(), static_cast<int>(data.size()),
                    SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Stmt::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail("query failed");
}

void Stmt::Run() {
  while (Step()) {
  }
}

std::int64_t Stmt::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Stmt::Text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}
std::vector<BYTE> Stmt::Blob(int column) const {
  const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}
bool Stmt::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Db::Db(const std::filesystem::path& file, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw MachineError("cannot open " + file.string() + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 1);
}

Db::~Db() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Stmt Db::Prepare(std::string_view sql) {
  std::string key(sql);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) != SQLITE_OK)
      Fail("cannot prepare a query");
    it = cache_.emplace(std::move(key), stmt).first;
  }
  return Stmt(*this, it->second);
}

void Db::Exec(std::string_view sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw MachineError("machine.db: " + msg);
  }
}

std::int64_t Db::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Db::Changes() const { return sqlite3_changes(db_); }

void Db::Fail(std::string_view what) const {
  throw MachineError("machine.db: " + std::string(what) + ": " + sqlite3_errmsg(db_));
}

Db::Transaction::Transaction(Db& db) : db_(db), lock_(db.mutex_), outer_(db.transactionDepth_ == 0) {
  if (outer_) db_.Exec("BEGIN IMMEDIATE");
  ++db_.transactionDepth_;
}

Db::Transaction::~Transaction() {
  --db_.transactionDepth_;
  if (outer_ && !done_) {
    try {
      db_.Exec("ROLLBACK");
    } catch (const MachineError&) {
    }
  }
}

void Db::Transaction::Commit() {
  if (outer_ && !done_) db_.Exec("COMMIT");
  done_ = true;
}

}  // namespace qv::machine
