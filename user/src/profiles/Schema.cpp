#include "korvesta/user/profiles/Schema.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "korvesta/base/Log.h"

namespace korvesta::platform::db {

namespace {

struct ExistingColumn {
  std::string name;
  std::string type;
  bool not_null = false;
  bool has_default = false;
  bool primary_key = false;
};

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::vector<ExistingColumn> existing_columns(SQLite::Database& database, const std::string& table) {
  std::vector<ExistingColumn> columns;
  SQLite::Statement query(database, "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info(?)");
  query.bind(1, table);
  while (query.executeStep()) {
    columns.push_back({query.getColumn(0).getString(), upper(query.getColumn(1).getString()),
                       query.getColumn(2).getInt() != 0, query.getColumn(3).getInt() != 0,
                       query.getColumn(4).getInt() != 0});
  }
  return columns;
}

bool same_attributes(const Column& wanted, const ExistingColumn& found) {
  return upper(wanted.type) == found.type && wanted.not_null == found.not_null &&
         wanted.default_value.has_value() == found.has_default && wanted.primary_key == found.primary_key;
}

// What a NOT NULL column gets where the old table has no value for it.
std::string fill_value(const Column& column) {
  if (column.default_value) {
    return *column.default_value;
  }
  const std::string type = upper(column.type);
  if (type == "TEXT") {
    return "''";
  }
  if (type == "BLOB") {
    return "x''";
  }
  return "0";
}

void rebuild_table(SQLite::Database& database, const Table& table, const std::vector<ExistingColumn>& found) {
  const std::string scratch = table.name + "_sync_rebuild";
  std::string targets;
  std::string sources;
  for (const Column& column : table.columns) {
    const bool present = std::ranges::any_of(found, [&](const ExistingColumn& c) { return c.name == column.name; });
    if (!present && !column.not_null) {
      continue;
    }
    if (!targets.empty()) {
      targets += ", ";
      sources += ", ";
    }
    targets += quoted(column.name);
    if (!present) {
      sources += fill_value(column);
    } else if (column.not_null) {
      sources += "COALESCE(" + quoted(column.name) + ", " + fill_value(column) + ")";
    } else {
      sources += quoted(column.name);
    }
  }
  SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
  database.exec("DROP TABLE IF EXISTS " + quoted(scratch));
  database.exec(create_table_sql(table, scratch));
  if (!targets.empty()) {
    database.exec("INSERT INTO " + quoted(scratch) + " (" + targets + ") SELECT " + sources + " FROM " +
                  quoted(table.name));
  }
  database.exec("DROP TABLE " + quoted(table.name));
  database.exec("ALTER TABLE " + quoted(scratch) + " RENAME TO " + quoted(table.name));
  transaction.commit();
}

void sync_table(SQLite::Database& database, const Table& table) {
  const std::vector<ExistingColumn> found = existing_columns(database, table.name);
  if (found.empty()) {
    database.exec(create_table_sql(table, table.name));
    return;
  }
  bool rebuild = false;
  std::vector<const Column*> to_add;
  for (const ExistingColumn& column : found) {
    if (std::ranges::none_of(table.columns, [&](const Column& c) { return c.name == column.name; })) {
      rebuild = true;  // surplus column
    }
  }
  for (const Column& column : table.columns) {
    const auto it = std::ranges::find_if(found, [&](const ExistingColumn& c) { return c.name == column.name; });
    if (it == found.end()) {
      if (column.not_null && !column.default_value) {
        rebuild = true;  // ALTER TABLE cannot add it
      } else {
        to_add.push_back(&column);
      }
    } else if (!same_attributes(column, *it)) {
      rebuild = true;
    }
  }
  if (rebuild) {
    rebuild_table(database, table, found);
    return;
  }
  for (const Column* column : to_add) {
    std::string sql = "ALTER TABLE " + quoted(table.name) + " ADD COLUMN " + quoted(column->name) + " " + column->type;
    if (column->not_null) {
      sql += " NOT NULL";
    }
    if (column->default_value) {
      sql += " DEFAULT " + *column->default_value;
    }
    database.exec(sql);
  }
}

struct SyncEntry {
  std::mutex mutex;
  bool ran = false;
};

}  // namespace

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + "\"";
}

std::string create_table_sql(const Table& table, const std::string& name) {
  std::string sql = "CREATE TABLE " + quoted(name) + " (";
  bool first = true;
  for (const Column& column : table.columns) {
    if (!first) {
      sql += ", ";
    }
    first = false;
    sql += quoted(column.name) + " " + column.type;
    if (column.unique) {
      sql += " UNIQUE";
    }
    if (column.primary_key) {
      sql += " PRIMARY KEY";
    }
    if (column.not_null) {
      sql += " NOT NULL";
    }
    if (column.default_value) {
      sql += " DEFAULT " + *column.default_value;
    }
  }
  return sql + ")";
}

std::string create_index_sql(const Index& index) {
  std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                    quoted(index.name) + " ON " + quoted(index.table) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    sql += (i ? ", " : "") + quoted(index.columns[i]);
  }
  return sql + ")";
}

void sync_schema(SQLite::Database& database, const Schema& schema) {
  for (const Table& table : schema.tables) {
    sync_table(database, table);
  }
  for (const Index& index : schema.indexes) {
    database.exec(create_index_sql(index));
  }
}

void sync_schema_once(SQLite::Database& database, const std::string& path, const Schema& schema, const char* owner) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<SyncEntry>> registry;
  std::shared_ptr<SyncEntry> entry;
  {
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[path];
    if (!slot) {
      slot = std::make_shared<SyncEntry>();
    }
    entry = slot;
  }
  std::lock_guard lock(entry->mutex);
  if (entry->ran) {
    return;
  }
  // Recorded before the attempt: a failed synchronisation is not retried in this process.
  entry->ran = true;
  plugin_log_info(" **** %s sync schema: %s", owner, path.c_str());
  try {
    sync_schema(database, schema);
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** %s sync schema error: %s", owner, e.what());
  }
}

}  // namespace korvesta::platform::db
