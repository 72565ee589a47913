// A small wrapper over one SQLite connection to a machine's machine.db. Statements are
// prepared once per connection and cached by their text, because the registry and spooler
// calls on every job's path run the same few queries again and again.
//
// Thread safety: a Db is shared by the threads of a process; every use holds Lock().
#pragma once

#include <sqlite3.h>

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
#include <vector>

#include "platform/win/types.h"

namespace qv::machine {

// A machine that cannot be opened or whose database is damaged.
class QV_PLATFORM_API MachineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  Db& db_;
  sqlite3_stmt* stmt_;
};

class QV_PLATFORM_API Db {
 public:
  // Opens (or creates, with create) the database file. Throws MachineError.
  Db(const std::filesystem::path& file, bool create);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  std::recursive_mutex& Mutex() { return mutex_; }
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }

  // A cached prepared statement for the text. The caller holds the lock while it uses it.
  Stmt Prepare(std::string_view sql);
  // Runs statements without results (schema, pragmas).
  void Exec(std::string_view sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  [[noreturn]] void Fail(std::string_view what) const;

  // A write transaction (BEGIN IMMEDIATE ... COMMIT); rolled back unless Commit() was called.
  // Nested transactions join the outer one.
  class QV_PLATFORM_API Transaction {
   public:
    explicit Transaction(Db& db);
    ~Transaction();
    void Commit();

   private:
    Db& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool outer_;
    bool done_ = false;
  };

 private:
  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  int transactionDepth_ = 0;
};

}  // namespace qv::machine
