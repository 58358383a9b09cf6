#pragma once

// Table descriptions for the profile databases. One description per table drives both the CREATE
// statements and the synchronisation of an existing file, so the two can never disagree.
//
// Synchronisation keeps every row: missing tables are created, missing columns that are nullable
// or have a default are added in place, and a table whose columns differ otherwise (a surplus
// column, another type, NOT NULL or primary key, a default that appeared or vanished) is rebuilt in
// one transaction by copying the common columns into a new table. A NOT NULL column that the old
// table lacks, or held NULL in, is filled with its default or with 0, '' or x''. Defaults are
// compared by presence, not value.

#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}  // namespace SQLite

namespace korvesta::platform::db {

struct Column {
  std::string name;
  std::string type;  // "INTEGER", "TEXT" or "BLOB"
  bool not_null = true;
  std::optional<std::string> default_value;  // SQL literal
  bool primary_key = false;
  bool unique = false;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
};

struct Index {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
};

struct Schema {
  std::vector<Table> tables;
  std::vector<Index> indexes;
};

// `text` as an SQL identifier in double quotes ("index" is a keyword).
std::string quoted(const std::string& text);

std::string create_table_sql(const Table& table, const std::string& name);
std::string create_index_sql(const Index& index);

// Brings the file's tables and indexes to `schema`. Throws on a database error; a rebuild that fails
// is rolled back.
void sync_schema(SQLite::Database& database, const Schema& schema);

// Runs sync_schema at most once per database path in the process, failures included: the start is
// logged as " **** <owner> sync schema: <path>" and a failure, once, as
// " **** <owner> sync schema error: <text>". Later callers for the same path wait while the first one
// synchronises.
void sync_schema_once(SQLite::Database& database, const std::string& path, const Schema& schema, const char* owner);

}  // namespace korvesta::platform::db
