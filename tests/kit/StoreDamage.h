// Stores damaged the ways real ones are: a page overwritten (a bad sector,
// a half-written backup), an index page gone, a file cut short, or a
// statement made to fail on a chosen row.
#ifndef BRINDLE_TESTS_KIT_STORE_DAMAGE_H
#define BRINDLE_TESTS_KIT_STORE_DAMAGE_H

#include <string>
#include <vector>

namespace kit {

// The pages (from 1) of the table or index `name` in the store at `path`,
// of `pageType` ("leaf", "internal", "overflow"; "" for all), in page
// order, from SQLite's dbstat table.
std::vector<int> PagesOf(const std::string& path, const std::string& name, const std::string& pageType = "");

// Overwrites page `page` (from 1) of the store at `path` with `fill`
// bytes. False when the file has no such page or cannot be written.
bool OverwritePage(const std::string& path, int page, char fill = '\0');

// Overwrites every page of the index (or table) `name`: reading through it
// then fails with SQLITE_CORRUPT. False when it has no page.
bool DestroyPagesOf(const std::string& path, const std::string& name, char fill = '\0');

// Overwrites the last page of the file (its page size read from the
// header).
bool OverwriteLastPage(const std::string& path, char fill = '\xff');

// Cuts the last `bytes` bytes off the file.
bool CutFile(const std::string& path, size_t bytes);

// SQL that makes every step over `table` fail (an integer overflow) at the
// row whose `keyColumn` equals `key`, as a damaged page does; the rows
// before it read normally. The table becomes a view of its old rows
// (renamed "<table>_rows", its rowid a column "rowid" of the view), so run
// it after the table is filled.
std::string FailingRowSql(const std::string& table, const std::string& keyColumn, long long key);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_STORE_DAMAGE_H
