// The text of a deleted-record document: exactly what JsonCpp's
// StreamWriterBuilder writes with "indentation" "" and "emitUTF8" true
// (members in the tree's order, no blanks, text bytes as they stand, only
// '"', '\\' and control characters escaped), written into one string
// without a stream.
#ifndef SALVAGE_SEARCH_DOCUMENT_TEXT_H
#define SALVAGE_SEARCH_DOCUMENT_TEXT_H

#include <json/json.h>

#include <string>

namespace salvage_search {

// Appends the text of `value` to `out`. Throws only std::bad_alloc.
void AppendDocumentText(const Json::Value& value, std::string& out);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_DOCUMENT_TEXT_H
