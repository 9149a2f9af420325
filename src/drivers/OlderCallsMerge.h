// The merge behind the older exported package calls: several documents of
// one data type, each {"size", "is_exist", <list key>: [records]}, become
// one. The base document is the first whose "is_exist" is true; the merged
// list is the union of every document's list, one record per key under a
// comparator, in ascending comparator order, the base's record kept for a
// key it holds, else the record of the lowest-numbered document holding it.
//
// Documents come from the host and are not trusted: a document that is not
// a JSON object is refused (8), a list that is not an array contributes
// nothing, an "is_exist" reads as JsonCpp's asBool reads it (a boolean, a
// number other than 0; missing or null is false) and one that is a text,
// an array or an object makes no base, and a key that a record lacks (or a
// record that is not an object) reads as null. None of the calls throws or
// reads the stop word; any thread may call them.
#ifndef BRINDLE_DRIVERS_OLDER_CALLS_MERGE_H
#define BRINDLE_DRIVERS_OLDER_CALLS_MERGE_H

#include <json/json.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/PackageTypes.h"

class ProgressManager;

// Result codes of the package calls besides those of common/ResultCodes.h
// (6 there: memory ran out).
constexpr int kOlderNotJson = 8;   // a text is not JSON, or a document not an object
constexpr int kOlderNoBase = 9;    // no document has "is_exist" true
constexpr int kOlderBadText = 10;  // a text is null or shorter than its length

// The host's documents: `count` JSON texts and their byte lengths.
struct PackageParam {
  const char** texts;
  const int* lengths;
  int count;
};

// Whether the first value sorts before the second. Two values are
// duplicates when neither sorts before the other.
using JsonComparator = std::function<bool(Json::Value, Json::Value)>;
// The same on references, which the package calls use so that comparing
// two chats does not copy their messages.
using JsonLess = std::function<bool(const Json::Value&, const Json::Value&)>;

// (position in the merged list, the record of a later document that
// duplicates the merged record there).
using DuplicateList = std::vector<std::pair<int, Json::Value>>;

// a < b in JsonCpp's order: by type first, texts byte-wise, arrays and
// objects by size and then element by element.
BRINDLE_API bool JsonValueComp(const Json::Value& a, const Json::Value& b);

// The smallest of the three.
BRINDLE_API int FindMin(int a, int b, int c);

// Parses texts[i] of lengths[i] bytes for i < count into `documents`.
// Returns 0 (also for a count below 1); 10 when the arrays are null or a
// text is null, has a negative length or a NUL among its bytes; 8 when a
// text is not JSON or not a JSON object; 6 when memory runs out. The first
// failure returns at once; documents parsed before it stay.
BRINDLE_API int GetJsonVector(const char** texts, const int* lengths, int count,
                              std::vector<Json::Value>& documents);

// Index of the first document whose "is_exist" reads true: a boolean true
// or a number other than 0. A text, an array or an object is no base, nor
// is a missing "is_exist". -1 when none is (also for an empty list).
BRINDLE_API int GetExistJsonIndex(const std::vector<Json::Value>& documents);

// Merges `lists` into `merged` (null or an array; anything else is
// replaced): first the list at `baseIndex`, then every other list in index
// order, each record added when no duplicate of it is kept yet. A record
// met again in a later list is remembered (the first one of a key). Returns,
// for each merged position whose record was met again, that position and
// the remembered record, in ascending position. `merged` stays null when
// nothing is kept. With a `progress`, its CallbackProgressing runs once
// before each non-base list. Returns an empty list when memory runs out.
BRINDLE_API DuplicateList PackageData(const std::vector<Json::Value>& lists, int baseIndex,
                                      Json::Value& merged, ProgressManager* progress,
                                      const JsonComparator& comparator);

// Parses the texts, merges the documents' `listKey` lists into a copy of
// the base document and sets its "size" to the merged count. Returns 0 with
// the text in *out (malloc'ed, no NUL, freed with FreeSearchData) and its
// byte count in *outLength; 10 or 8 from GetJsonVector; 9 when no document
// has "is_exist" true (also for no texts); 6 when memory runs out. Nothing
// is written on a failure. `callback` is not called. No log line of its own.
BRINDLE_API int PackageDataCommon(const char** texts, const int* lengths, int count,
                                  const std::string& listKey, char** out, int* outLength,
                                  HostCallback callback, const JsonComparator& comparator);

// The same on parsed documents, the text in `out`; 8 when a document is not
// an object.
BRINDLE_API int PackageDataCommonExtend(const std::vector<Json::Value>& documents, const std::string& listKey,
                                        std::string& out, HostCallback callback,
                                        const JsonComparator& comparator);

// --- Shared by the package calls -----------------------------------------

// What a merge does with records that repeat a key.
enum class ListRepeats {
  // PackageData's way: a repeat inside the base list drops, and only the
  // first record of a later list that repeats a kept key is reported.
  kDrop,
  // Every repeat, the base list's own included, is reported, in the order
  // met: the caller folds each into the kept record, so none is lost.
  kFold,
  // The records of one list never repeat one another: records of a key are
  // told apart by their rank among the list's records of that key, and the
  // n-th of a key in one list pairs with the n-th of it in another.
  kKeep,
};

// PackageData over borrowed lists (null entries and non-arrays add
// nothing), repeats handled as `repeats` says. Throws only std::bad_alloc.
DuplicateList MergeJsonLists(const std::vector<const Json::Value*>& lists, int baseIndex, Json::Value& merged,
                             ProgressManager* progress, const JsonLess& less,
                             ListRepeats repeats = ListRepeats::kDrop);

// The frame of every package call from the base document on: `document`
// becomes a copy of the base document with the merged `listKey` list and
// its "size"; `duplicates` gets the repeats `repeats` reports. Returns 0; 8
// when a document is not an object; 9 without a base document. Throws only
// std::bad_alloc.
int MergeDocuments(const std::vector<Json::Value>& documents, const std::string& listKey,
                   const JsonLess& less, Json::Value& document, DuplicateList& duplicates,
                   ListRepeats repeats = ListRepeats::kDrop);

// PackageDataCommon and PackageDataCommonExtend on a reference comparator.
int MergeTextsLess(const char** texts, const int* lengths, int count, const std::string& listKey,
                   const JsonLess& less, char** out, int* outLength,
                   ListRepeats repeats = ListRepeats::kDrop) noexcept;
int MergeDocumentsLess(const std::vector<Json::Value>& documents, const std::string& listKey,
                       const JsonLess& less, std::string& out) noexcept;

// For each duplicate (p, x), in order: the `key` list of the merged record
// at p (first, the base) and that of x become their merge under `less`,
// each list's own repeats kept (ListRepeats::kKeep), which replaces the
// record's `key` list; a record that is not an object stays. A position
// met several times merges each of its records in turn. `deeper`, when
// given, then runs on that record with the nested merge's duplicates.
// Throws only std::bad_alloc.
using NestedDeeper = std::function<void(Json::Value& record, const DuplicateList& nested)>;
void MergeNestedLists(Json::Value& mergedList, const DuplicateList& duplicates, const char* key,
                      const JsonLess& less, const NestedDeeper& deeper = nullptr);

// A comparator by the value of one key; by `first`, then `second` when the
// `first` values are equal; and by the keys of `keys` in turn.
JsonLess JsonLessByKey(const char* key);
JsonLess JsonLessByKeys(const char* first, const char* second);
JsonLess JsonLessByKeyList(std::vector<const char*> keys);

#endif  // BRINDLE_DRIVERS_OLDER_CALLS_MERGE_H
