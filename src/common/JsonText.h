// JSON text in both directions with the library's one set of writer and
// reader settings, a row record as JSON, and small string helpers.
#ifndef BRINDLE_COMMON_JSON_TEXT_H
#define BRINDLE_COMMON_JSON_TEXT_H

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "common/SqliteRows.h"

// `value` as JSON text: no comments, three blanks of indentation per level,
// members in the order the value keeps them.
std::string JsonToString(const Json::Value& value);

// Writes the JsonToString text of `value` into a malloc'ed buffer of
// exactly its length, WITHOUT a terminating NUL: *length is its only bound.
// The receiver frees it with free(). Both outputs are set to null/0 when an
// argument is null, the allocation fails or the text is longer than
// INT_MAX bytes (logged at level 3).
void SerializeJsonToString(Json::Value value, char** buffer, int* length);

// The reader every JSON text from outside is parsed with: comments
// accepted and dropped, nesting deeper than kMaxNestingDepth refused (the
// reader's parse then throws std::exception, as it does for other limits:
// callers catch it). May throw std::bad_alloc.
std::unique_ptr<Json::CharReader> NewJsonReader();

// Parses exactly `length` bytes of `text` into `out`; nothing past them is
// read. Returns 0 when parsed; 10 when `text` is null, `length` negative or
// a NUL stands among the bytes (out untouched); 8 when the text is not JSON
// or nests deeper than kMaxNestingDepth (the reader's report is logged at
// level 3). Comments are accepted and dropped. Never throws.
int ParseStringToJson(const char* text, int length, Json::Value& out);

// Every entry of `row` as a member of `out`: integers (64-bit), then
// reals, then texts, then blobs (Base64), so of a name standing in several
// maps the later map's value stays. Other members of `out` stay; an empty
// row leaves `out` as it was.
void TableColumnInfoToJson(const TableColumnInfo& row, Json::Value& out);

// JsonToString of {"current": current, "total": total}.
std::string GetProgressString(int current, int total);

// printf-style formatting of any length; "" when the format cannot be
// rendered.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The parts joined in order without separator.
std::string CombineOneToString(const std::vector<std::string>& parts);

// Developer aid: writes `count` bytes into `name` inside the dump folder
// (BRINDLE_DUMP_FOLDER, default "/tmp/"). Silent when the file cannot be
// opened.
void SaveBuf(const std::string& name, const void* bytes, int count);

#endif  // BRINDLE_COMMON_JSON_TEXT_H
