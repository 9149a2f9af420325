// Row records (TableBasic) as JSON objects, many of them: every pair a
// member, in the order texts, integers, reals, blobs, so of a name held
// twice the later pair's value stays. Texts become strings, integers 64-bit
// integers, reals reals, blobs Base64 strings ("" for an empty one).
//
// A store reads thousands of records with the same names in the same
// order; the maker keeps the finished object of each such shape, with its
// members in place, and makes the next record of the shape as a copy of it
// with the values put in, instead of looking every member up again.
#ifndef BRINDLE_COMMON_RECORD_JSON_H
#define BRINDLE_COMMON_RECORD_JSON_H

#include <json/json.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/JsonStrings.h"
#include "common/JsonTextWriter.h"
#include "common/SqliteRows.h"

// Which lists of a record become members.
struct RecordParts {
  bool texts = true;
  bool integers = true;
  bool reals = false;
  bool blobs = false;
};

class RecordJsonMaker {
 public:
  // With `strings` (may be null) the names and texts are borrowed from it
  // (JsonStrings.h: it must outlive every object made); with `names` only
  // the names are, and the texts are the objects' own.
  RecordJsonMaker(RecordParts parts, JsonStringStore* strings);
  RecordJsonMaker(RecordParts parts, JsonStringStore* names, JsonStringStore* strings);
  ~RecordJsonMaker();
  RecordJsonMaker(const RecordJsonMaker&) = delete;
  RecordJsonMaker& operator=(const RecordJsonMaker&) = delete;

  // The record as a new object (an empty record gives {}). Throws only
  // std::bad_alloc.
  Json::Value Make(const TableBasic& record);

  // The text AppendJsonText gives of Make(record) where it stands `depth`
  // levels deep and right after its opening (an element's line break or a
  // member's name), without making the object. Throws only std::bad_alloc.
  void Write(const TableBasic& record, size_t depth, JsonTextBuffer& out);

 private:
  struct Shape;
  Shape& ShapeOf(const TableBasic& record);
  bool Matches(const Shape& shape, const TableBasic& record) const;
  std::unique_ptr<Shape> NewShape(const TableBasic& record);
  Json::Value Text(const std::string& text);

  RecordParts parts_;
  JsonStringStore* names_;
  JsonStringStore* strings_;
  std::vector<std::unique_ptr<Shape>> shapes_;  // most recently used first
  std::vector<Json::Value*> members_;           // scratch: the copy's members in order
};

#endif  // BRINDLE_COMMON_RECORD_JSON_H
