// What the store's sources share and nobody else sees: a prepared statement
// that finalizes itself, and SQLite's result codes turned into StoreResults.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "liner/store/store.h"

namespace store::internal {

// One prepared statement; finalized when it goes out of scope.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

// The StoreResult for a SQLite result code, the database's message with it.
StoreResult Failure(sqlite3* db, int code, std::string_view doing);
StoreResult Prepare(Store& store, Statement& st, std::string_view sql);
// Runs statements that return no rows.
StoreResult Exec(Store& store, const char* sql);

// Binding by position, 1-based; texts and bytes are copied by SQLite.
void BindBytes(Statement& st, int at, std::string_view bytes);
void BindText(Statement& st, int at, std::string_view text);
void BindInt(Statement& st, int at, int64_t value);
void BindOptBytes(Statement& st, int at, const std::optional<std::string>& bytes);
void BindOptInt(Statement& st, int at, const std::optional<int64_t>& value);
std::string ColumnBytes(Statement& st, int at);
std::optional<std::string> ColumnOptBytes(Statement& st, int at);
std::optional<int64_t> ColumnOptInt(Statement& st, int at);

// ASCII upper case: the key names and boards are matched by.
std::string KeyOf(std::string_view cp437);

}  // namespace store::internal
