// Holds an SQLite database locked from a process of its own, as a profile fetcher writing the file
// does: `korvesta-db-lock-holder <database>` takes BEGIN EXCLUSIVE, writes "locked" and a newline to
// stdout and keeps the lock until its stdin ends. Exit status 0 when the lock was taken.
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <database>\n", argv[0]);
    return 2;
  }
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sqlite3_errmsg(database));
    sqlite3_close(database);
    return 1;
  }
  char* error = nullptr;
  if (sqlite3_exec(database, "BEGIN EXCLUSIVE", nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error : "BEGIN EXCLUSIVE failed");
    sqlite3_free(error);
    sqlite3_close(database);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(database);
  return 0;
}
