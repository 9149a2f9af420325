// Store contents for the deleted-record shapers, built the way a carve
// gives them: the live rows of a store made from SQL text, and carved
// records written by hand.
#ifndef BRINDLE_TESTS_KIT_STORE_CONTENT_KIT_H
#define BRINDLE_TESTS_KIT_STORE_CONTENT_KIT_H

#include <string>
#include <vector>

#include "search/StoreContent.h"

namespace kit {

// Values, shortly.
salvage_search::Value I(int64_t v);
salvage_search::Value R(double v);
salvage_search::Value S(const std::string& v);
salvage_search::Value B(const std::string& bytes);
salvage_search::Value N();

// Specs asking for every column of each table.
std::vector<salvage_search::TableSpec> AllColumns(const std::vector<std::string>& tables);

// The tables of `tables` of a store built from `sql` in a temporary file,
// as the search loads them: the columns each spec asks for (in its order,
// the INTEGER PRIMARY KEY standing as the rowid alias), and its rows as live
// rows holding the TableSpec's live columns. A table the SQL does not make is absent. `error`
// receives "" or SQLite's message when the SQL does not run.
salvage_search::StoreContent LiveContent(const std::string& sql, const std::vector<salvage_search::TableSpec>& tables,
                                         std::string& error);

// The content of a store built from `sql` after `deleteSql` ran on it: its
// live rows, and as carved
// records every row the store held before `deleteSql` that it no longer
// holds with the same projected values (old versions of updated rows
// included), as a carve finds them. `error` as for LiveContent.
salvage_search::StoreContent ContentAfter(const std::string& sql, const std::string& deleteSql,
                                          const std::vector<salvage_search::TableSpec>& tables, std::string& error);

// Adds a carved record to `table` of `store`; false when it has no such
// table.
bool AddCarved(salvage_search::StoreContent& store, const std::string& table, int64_t rowid,
               std::vector<salvage_search::Value> values, bool partial = false);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_STORE_CONTENT_KIT_H
