#include "platform/machine/db.h"

#include <atomic>

namespace qv::machine {

namespace {

// Generations are unique in the process, so a value cached under one can never be mistaken for
// a value of another connection or of a later state of this one.
std::atomic<std::uint64_t> g_lastGeneration{0};

MachineFault FaultOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return MachineFault::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return MachineFault::Damaged;
    default:
      return MachineFault::Failure;
  }
}

// The message of a failure: a busy machine says so, because the remedy is to wait, not to
// repair anything.
std::string Describe(const std::filesystem::path& file, std::string_view what, int rc, std::string_view detail) {
  std::string cause = what.empty() ? std::string(detail) : std::string(what) + ": " + std::string(detail);
  switch (FaultOf(rc)) {
    case MachineFault::Busy:
      return "the machine database " + file.string() + " is busy: another program is using it";
    case MachineFault::Damaged:
      return "the machine database " + file.string() + " is damaged: " + cause;
    default:
      return "machine.db: " + cause;
  }
}

}  // namespace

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

std::int64_t Row::Int(int column) const {
  const auto* v = std::get_if<std::int64_t>(&cells.at(static_cast<std::size_t>(column)));
  return v ? *v : 0;
}

std::string Row::Text(int column) const {
  const Cell& cell = cells.at(static_cast<std::size_t>(column));
  if (const auto* t = std::get_if<std::string>(&cell)) return *t;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
  if (const auto* b = std::get_if<std::vector<BYTE>>(&cell)) return std::string(b->begin(), b->end());
  return {};
}

std::vector<BYTE> Row::Blob(int column) const {
  const Cell& cell = cells.at(static_cast<std::size_t>(column));
  if (const auto* b = std::get_if<std::vector<BYTE>>(&cell)) return *b;
  if (const auto* t = std::get_if<std::string>(&cell)) return std::vector<BYTE>(t->begin(), t->end());
  return {};
}

bool Row::IsNull(int column) const {
  return std::holds_alternative<std::monostate>(cells.at(static_cast<std::size_t>(column)));
}

void DbMutex::lock() {
  mutex_.lock();
  ++depth_;
}

bool DbMutex::try_lock() {
  if (!mutex_.try_lock()) return false;
  ++depth_;
  return true;
}

void DbMutex::unlock() {
  // The outermost unlock ends one call's use of the store: the next call asks again whether
  // another connection wrote.
  if (--depth_ == 0) validated_ = false;
  mutex_.unlock();
}

Db::Db(const std::filesystem::path& file, bool create) : file_(file) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw MachineError("cannot open " + file.string() + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_commit_hook(db_, &Db::OnCommit, this);
  sqlite3_rollback_hook(db_, &Db::OnRollback, this);
}

Db::~Db() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Db::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

int Db::OnCommit(void* self) {
  ++static_cast<Db*>(self)->ownChanges_;
  return 0;
}

void Db::OnRollback(void* self) { ++static_cast<Db*>(self)->ownChanges_; }

bool Db::ReadWalIndexHeader(std::array<unsigned char, 96>& out) {
  if (!walMode_) {
    // Asked until the answer is yes: WAL is a lasting property of the file, set when a machine
    // is made or opened. The shared memory must not be mapped for another journal mode.
    auto q = Prepare("PRAGMA journal_mode");
    walMode_ = q.Step() && q.Text(0) == "wal";
    if (!walMode_) return false;
  }
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return false;
  // Region 0 of the WAL index (32 KiB regions), as SQLite maps it: already mapped by this
  // connection's reads, so no system call is made. Without extension nothing is created.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region) return false;
  // A writer stores the second copy, then the first; a torn read can only differ from the
  // last one (a change is assumed) or show the state before a commit that is not yet done.
  std::atomic_thread_fence(std::memory_order_acquire);
  const auto* bytes = static_cast<const volatile unsigned char*>(region);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes[i];
  return true;
}

std::uint64_t Db::ReadGeneration() {
  if (!sqlite3_get_autocommit(db_)) return 0;
  bool changed = generation_ == 0 || ownChanges_ != seenOwnChanges_;
  if (!mutex_.validated_ || mutex_.depth_ == 0) {
    std::array<unsigned char, 96> header;
    if (ReadWalIndexHeader(header)) {
      changed = changed || header != seenWalIndexHeader_ || seenDataVersion_ != -2;
      seenWalIndexHeader_ = header;
      seenDataVersion_ = -2;  // the header, not data_version, is what was seen
    } else {
      auto q = Prepare("PRAGMA data_version");
      if (!q.Step()) Fail("cannot read the data version");
      const std::int64_t dataVersion = q.Int(0);
      changed = changed || dataVersion != seenDataVersion_;
      seenDataVersion_ = dataVersion;
    }
    mutex_.validated_ = mutex_.depth_ > 0;
  }
  if (changed) {
    seenOwnChanges_ = ownChanges_;
    generation_ = ++g_lastGeneration;
  }
  return generation_;
}

std::unordered_map<std::string, std::shared_ptr<const Rows>>* Db::CacheNow() {
  const std::uint64_t generation = ReadGeneration();
  if (generation == 0) return nullptr;
  if (generation != cacheGeneration_) {
    cache_.clear();
    cacheBytes_ = 0;
    cacheGeneration_ = generation;
  }
  return &cache_;
}

namespace {

// The read cache is emptied when it grows past this, so that a process that reads a large
// machine once does not keep it all.
constexpr std::size_t kCacheLimit = 16u << 20;

std::size_t SizeOf(const Rows& rows) {
  std::size_t n = sizeof(Rows);
  for (const Row& row : rows)
    for (const Row::Cell& cell : row.cells) {
      n += sizeof cell;
      if (const auto* t = std::get_if<std::string>(&cell)) n += t->size();
      if (const auto* b = std::get_if<std::vector<BYTE>>(&cell)) n += b->size();
    }
  return n;
}

}  // namespace

std::shared_ptr<const Rows> Db::Recall(const std::string& name) {
  auto* cache = CacheNow();
  if (!cache) return nullptr;
  auto it = cache->find(name);
  return it == cache->end() ? nullptr : it->second;
}

std::shared_ptr<const Rows> Db::Remember(std::string name, Rows rows) {
  auto kept = std::make_shared<const Rows>(std::move(rows));
  Keep(std::move(name), kept);
  return kept;
}

void Db::Keep(std::string key, std::shared_ptr<const Rows> rows) {
  auto* cache = CacheNow();
  if (!cache) return;
  const std::size_t bytes = SizeOf(*rows) + key.size();
  if (cacheBytes_ + bytes > kCacheLimit) {
    cache->clear();
    cacheBytes_ = 0;
  }
  cacheBytes_ += bytes;
  (*cache)[std::move(key)] = std::move(rows);
}

std::shared_ptr<const Rows> Db::Query(std::string_view sql, std::initializer_list<Param> params) {
  // The key is the text and every parameter with its type and length, so that no two
  // different queries share one.
  std::size_t length = sql.size();
  for (const Param& p : params)
    length += 1 + (std::holds_alternative<std::int64_t>(p) ? sizeof(std::int64_t)
                                                            : sizeof(std::uint32_t) + std::get<std::string_view>(p).size());
  std::string key;
  key.reserve(length);
  key.append(sql);
  for (const Param& p : params) {
    if (const auto* i = std::get_if<std::int64_t>(&p)) {
      key += '\x01';
      key.append(reinterpret_cast<const char*>(i), sizeof *i);
    } else {
      const auto text = std::get<std::string_view>(p);
      const auto size = static_cast<std::uint32_t>(text.size());
      key += '\x02';
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key += text;
    }
  }
  if (auto cached = Recall(key)) return cached;
  Rows rows;
  {
    Stmt q = Prepare(sql);
    int index = 1;
    for (const Param& p : params) {
      if (const auto* i = std::get_if<std::int64_t>(&p))
        q.Bind(index++, *i);
      else
        q.Bind(index++, std::get<std::string_view>(p));
    }
    while (q.Step()) {
      Row row;
      const int columns = sqlite3_column_count(q.stmt_);
      row.cells.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(q.stmt_, c)) {
          case SQLITE_NULL:
            row.cells.emplace_back(std::monostate{});
            break;
          case SQLITE_INTEGER:
          case SQLITE_FLOAT:
            row.cells.emplace_back(q.Int(c));
            break;
          case SQLITE_TEXT:
            row.cells.emplace_back(q.Text(c));
            break;
          default:
            row.cells.emplace_back(q.Blob(c));
            break;
        }
      }
      rows.push_back(std::move(row));
    }
  }
  auto result = std::make_shared<const Rows>(std::move(rows));
  Keep(std::move(key), result);
  return result;
}

Stmt Db::Prepare(std::string_view sql) {
  std::string key(sql);
  auto it = statements_.find(key);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) != SQLITE_OK)
      Fail("cannot prepare a query");
    it = statements_.emplace(std::move(key), stmt).first;
  }
  return Stmt(*this, it->second);
}

void Db::Exec(std::string_view sql) {
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw MachineError(Describe(file_, {}, rc, msg), FaultOf(rc));
  }
}

std::int64_t Db::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Db::Changes() const { return sqlite3_changes(db_); }

void Db::Fail(std::string_view what) const {
  int rc = sqlite3_extended_errcode(db_);
  throw MachineError(Describe(file_, what, rc, sqlite3_errmsg(db_)), FaultOf(rc));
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
