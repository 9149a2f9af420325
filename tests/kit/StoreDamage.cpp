/*
 * Damages SQLite stores either from outside, by rewriting bytes of the file, or from inside, with
 * SQL that makes one row fail. The byte edits read the whole file into memory, change it there and
 * write it back, with page positions worked out from the size in the file's own header. Finding
 * the pages of a table or index needs SQLite, so that lookup uses a read-only connection, closed
 * before a byte changes.
 */
#include "kit/StoreDamage.h"

#include <sqlite3.h>

#include "common/JsonText.h"
#include "kit/TestKit.h"

namespace kit {

namespace {

// The page size from the header: the 2-byte big-endian value at offset 16,
// where 1 stands for 65536.
size_t PageSizeOf(const std::string& bytes) {
  if (bytes.size() < 100) return 0;
  // Going through unsigned char keeps bytes from 0x80 up from turning negative. Bytes 0x10 0x00
  // give 16 * 256 = 4096.
  const size_t value = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  return value == 1 ? 65536 : value;
}

}  // namespace

std::vector<int> PagesOf(const std::string& path, const std::string& name, const std::string& pageType) {
  std::vector<int> pages;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    // A prepare that fails, as it does where SQLite lacks dbstat, leaves the list empty, which
    // DestroyPagesOf reports as false.
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND (?2 = '' OR pagetype = ?2) "
                               "ORDER BY pageno", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, pageType.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return pages;
}

bool OverwritePage(const std::string& path, int page, char fill) {
  std::string bytes = ReadFile(path);
  const size_t size = PageSizeOf(bytes);
  // Pages count from 1, so with 4096-byte pages, page 3 covers bytes 8192 to 12287 and needs a
  // file of at least 12288.
  if (size == 0 || page < 1 || static_cast<size_t>(page) * size > bytes.size()) return false;
  std::fill(bytes.begin() + (page - 1) * size, bytes.begin() + page * size, fill);
  return WriteFile(path, bytes);
}

bool DestroyPagesOf(const std::string& path, const std::string& name, char fill) {
  // The whole list is taken before the first overwrite, because dbstat has to walk the very pages
  // that are about to be destroyed.
  const std::vector<int> pages = PagesOf(path, name);
  if (pages.empty()) return false;
  for (int page : pages) {
    if (!OverwritePage(path, page, fill)) return false;
  }
  return true;
}

bool OverwriteLastPage(const std::string& path, char fill) {
  const std::string bytes = ReadFile(path);
  const size_t size = PageSizeOf(bytes);
  // At least two whole pages are required, so page 1, which holds the header, is never the one
  // overwritten.
  if (size == 0 || bytes.size() < 2 * size) return false;
  // The division drops an incomplete tail: 10000 bytes in 4096-byte pages give page 2.
  return OverwritePage(path, static_cast<int>(bytes.size() / size), fill);
}

bool CutFile(const std::string& path, size_t bytes) {
  std::string content = ReadFile(path);
  if (content.size() < bytes) return false;
  content.resize(content.size() - bytes);
  return WriteFile(path, content);
}

std::string FailingRowSql(const std::string& table, const std::string& keyColumn, long long key) {
  // abs() of the smallest 64-bit integer is an error SQLite raises while
  // stepping, on exactly that row. The view names the rowid, which readers
  // join on, as a column of its own.
  return StringPrintf(
      "ALTER TABLE %s RENAME TO %s_rows; CREATE VIEW %s AS SELECT rowid AS rowid, * FROM %s_rows WHERE CASE WHEN "
      "%s = %lld THEN abs(-9223372036854775808) ELSE 1 END;",
      table.c_str(), table.c_str(), table.c_str(), table.c_str(), keyColumn.c_str(), key);
}

}  // namespace kit
