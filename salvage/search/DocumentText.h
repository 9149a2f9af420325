// The text of a deleted-record document: exactly what JsonCpp's
// StreamWriterBuilder writes with "indentation" "" and "emitUTF8" true
// (members in the tree's order, no blanks, text bytes as they stand, only
// '"', '\\' and control characters escaped), written into one string
// without a stream.
#ifndef SALVAGE_SEARCH_DOCUMENT_TEXT_H
#define SALVAGE_SEARCH_DOCUMENT_TEXT_H

#include <json/json.h>

#include <cstddef>
#include <string>

namespace salvage_search {

// Appends the text of `value` to `out`. Throws only std::bad_alloc.
void AppendDocumentText(const Json::Value& value, std::string& out);

// Appends the `size` bytes at `bytes` as the writer writes a string value
// (quoted, with its escapes). Throws only std::bad_alloc.
void AppendDocumentString(const char* bytes, size_t size, std::string& out);
inline void AppendDocumentString(const std::string& text, std::string& out) {
  AppendDocumentString(text.data(), text.size(), out);
}

// The members of a document's array as text, one after another without
// the brackets, and how many there are.
struct DocumentItems {
  std::string text;
  size_t count = 0;
  // Appends `item` as the array's next member.
  void Append(const Json::Value& item);
  // Starts the next member, to be written by the caller.
  std::string& Next();
  // The whole array, made in one allocation (the text may be large).
  std::string Array() const {
    std::string array;
    array.reserve(text.size() + 2);
    array.push_back('[');
    array.append(text);
    array.push_back(']');
    return array;
  }
};

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_DOCUMENT_TEXT_H
