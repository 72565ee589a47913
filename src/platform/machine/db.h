// A small wrapper over one SQLite connection to a machine's machine.db. Statements are
// prepared once per connection and cached by their text, and the rows of the reads on every
// job's path are cached per connection (Query), because the registry and spooler calls run the
// same few queries again and again and each SQLite read transaction costs file locks.
//
// Thread safety: a Db is shared by the threads of a process; every use holds Lock().
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/win/types.h"

namespace qv::machine {

// What went wrong with a machine, so that a tool can say what to do about it.
enum class MachineFault {
  Failure,        // anything else (a folder that cannot be made, a disk that is full, ...)
  NoSuchMachine,  // the folder does not exist or holds no machine.db
  Damaged,        // machine.db is no database, not a machine's, or its pages are damaged
  Busy,           // another connection holds the lock longer than the busy timeout
  Newer,          // machine.db was made by a newer version of the platform
};

// A machine that cannot be opened or whose database cannot be used.
class QV_PLATFORM_API MachineError : public std::runtime_error {
 public:
  explicit MachineError(const std::string& what, MachineFault fault = MachineFault::Failure)
      : std::runtime_error(what), fault_(fault) {}
  MachineFault Fault() const { return fault_; }

 private:
  MachineFault fault_;
};

class Db;

// A prepared statement in use: binds from 1, steps, reads columns from 0. Reset on destruction.
class QV_PLATFORM_API Stmt {
 public:
  Stmt(Db& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& Bind(int index, std::int64_t value);
  Stmt& Bind(int index, std::string_view text);
  Stmt& BindBlob(int index, std::span<const BYTE> data);
  Stmt& BindNull(int index);

  // Steps once: true while a row is available. Errors throw MachineError.
  bool Step();
  // Steps a statement that returns no rows.
  void Run();

  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  std::vector<BYTE> Blob(int column) const;
  bool IsNull(int column) const;

 private:
  friend class Db;
  Db& db_;
  sqlite3_stmt* stmt_;
};

// One row of a cached query: the columns as SQLite gave them (NULL, integer, text or blob).
class QV_PLATFORM_API Row {
 public:
  using Cell = std::variant<std::monostate, std::int64_t, std::string, std::vector<BYTE>>;
  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  std::vector<BYTE> Blob(int column) const;
  bool IsNull(int column) const;

  std::vector<Cell> cells;
};
using Rows = std::vector<Row>;

// The mutex of a connection. It counts how deeply the owning thread holds it, so that the
// connection knows when one call's use of the store ends (see Db::ReadGeneration).
class QV_PLATFORM_API DbMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();

 private:
  friend class Db;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  bool validated_ = false;  // the store was checked for changes since the outermost lock
};

class QV_PLATFORM_API Db {
 public:
  // Opens (or creates, with create) the database file. Throws MachineError.
  Db(const std::filesystem::path& file, bool create);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // How long a write waits for another connection's write lock before it fails as busy
  // (10 s unless set).
  void SetBusyTimeout(int milliseconds);

  using Guard = std::unique_lock<DbMutex>;
  DbMutex& Mutex() { return mutex_; }
  Guard Lock() { return Guard(mutex_); }

  // A cached prepared statement for the text. The caller holds the lock while it uses it.
  Stmt Prepare(std::string_view sql);
  // Runs statements without results (schema, pragmas).
  void Exec(std::string_view sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  // Throws the MachineError of the connection's last error; its fault says whether the
  // database is busy (SQLITE_BUSY, SQLITE_LOCKED) or damaged (SQLITE_CORRUPT, SQLITE_NOTADB).
  [[noreturn]] void Fail(std::string_view what) const;

  // A number that changes whenever the stored data may have changed: a commit by another
  // connection or a commit or rollback of this one (its own counter). Other connections'
  // commits are seen in the WAL-index header, the shared memory from which SQLite derives
  // PRAGMA data_version in WAL mode, read through SQLite's own mapping without a system call;
  // a database that is not in WAL mode asks PRAGMA data_version itself. The check is made
  // once per outermost Lock(), so one call of the platform reads one state of the store.
  // Numbers are unique in the process. Inside a transaction of this connection the answer is
  // 0: nothing read there may be kept, since it may still roll back. The caller holds the lock.
  std::uint64_t ReadGeneration();

  // The rows of a read-only query with integer or text parameters, served from the
  // connection's read cache while the store is unchanged (ReadGeneration) and read from the
  // store otherwise. The caller holds the lock.
  using Param = std::variant<std::int64_t, std::string_view>;
  std::shared_ptr<const Rows> Query(std::string_view sql, std::initializer_list<Param> params);

  // Small facts that code above keeps between calls under a name (an enumeration's position),
  // forgotten as soon as the store changes. The caller holds the lock.
  // Remember answers the rows, also when the store keeps nothing (inside a transaction).
  std::shared_ptr<const Rows> Recall(const std::string& name);
  std::shared_ptr<const Rows> Remember(std::string name, Rows rows);

  // A write transaction (BEGIN IMMEDIATE ... COMMIT); rolled back unless Commit() was called.
  // Nested transactions join the outer one.
  class QV_PLATFORM_API Transaction {
   public:
    explicit Transaction(Db& db);
    ~Transaction();
    void Commit();

   private:
    Db& db_;
    Guard lock_;
    bool outer_;
    bool done_ = false;
  };

 private:
  static int OnCommit(void* self);
  // Copies the WAL-index header (both copies); false when the database is not in WAL mode or
  // has no shared memory mapped yet.
  bool ReadWalIndexHeader(std::array<unsigned char, 96>& out);
  static void OnRollback(void* self);
  // The cache of the current generation, emptied when the generation moved (null: none).
  std::unordered_map<std::string, std::shared_ptr<const Rows>>* CacheNow();
  void Keep(std::string key, std::shared_ptr<const Rows> rows);

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  DbMutex mutex_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  int transactionDepth_ = 0;
  // Commits and rollbacks of this connection, which PRAGMA data_version does not count.
  std::uint64_t ownChanges_ = 0;
  std::uint64_t seenOwnChanges_ = 0;
  std::int64_t seenDataVersion_ = -1;
  std::array<unsigned char, 96> seenWalIndexHeader_{};
  bool walMode_ = false;  // journal_mode is WAL, so the WAL-index header can be read
  std::uint64_t generation_ = 0;
  // Read cache: rows by query and parameters, for generation cacheGeneration_ only.
  std::unordered_map<std::string, std::shared_ptr<const Rows>> cache_;
  std::uint64_t cacheGeneration_ = 0;
  std::size_t cacheBytes_ = 0;
};

}  // namespace qv::machine
