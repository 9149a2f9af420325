// Reader of the Books list (a property list whose "Books" array holds one
// dictionary per book) and the Books document.
#ifndef BRINDLE_EXTRACT_SYSTEM_BOOK_READER_H
#define BRINDLE_EXTRACT_SYSTEM_BOOK_READER_H

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

class CPListDictionary;

// One book: "book_name" (its "Name") and "book_file_path" (the books folder
// followed by its "Path", joined as they stand). The path is only reported:
// nothing here opens the book's file.
using IBookInfo = std::map<std::string, std::string>;

// Appends one book per element of the list's "Books" array that is a
// dictionary (other elements are skipped); a "Name" or "Path" that is
// missing or not a string reads as "". `booksList` is borrowed. Returns 0
// (also for an empty array); 1 when the host stopped the scan (books so far
// stay); 7 when the list is not valid or has no "Books" array; 6 when
// memory runs out. Never throws.
int SearchIBookItemDataExtend(CPListDictionary& booksList, const std::string& booksFolder,
                              std::vector<IBookInfo>& out);

// {"size": books, "book_items": one object per book with the strings
// "book_file_path" and "book_name"}; "book_items" is left out without
// books, and there is no "is_exist". `flag` is not read.
Json::Value PackageIBookStructsToJsonExtend(std::vector<IBookInfo>& books, int flag);

#endif  // BRINDLE_EXTRACT_SYSTEM_BOOK_READER_H
