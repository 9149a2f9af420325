// Merges the companion layer's deleted calls into the call-history document.
#ifndef BRINDLE_FILTER_CALL_HISTORY_FILTER_H
#define BRINDLE_FILTER_CALL_HISTORY_FILTER_H

#include <json/json.h>

#include <string>

// Appends the deleted calls (the elements of `deleted`) to
// existing["callhistory_records"], tagged "deleted", raising "size" for
// each, unless an existing call has the same "uuid" (an empty one matches
// nothing), or a call already seen
// has the same time, direction, location, provider and line (the empty
// records of iOS 12 excepted). Existing locations
// "<<RecentsNumberLocationNotFound>>" become "". `deleted` is only read;
// elements that are not objects are skipped. Returns 0; 1 when the host
// stopped the scan (the document then partly merged); 6 when the merge
// failed for want of memory. Never throws.
int FilterCallHistoryData(Json::Value& existing, Json::Value& deleted);

// True for the blank records iOS 12 leaves: no time, type "0", and no
// duration, location, provider or line.
bool IsiOS12DeletedData(const std::string& time, const std::string& type,
                        const std::string& duration, const std::string& location,
                        const std::string& serviceProvider, const std::string& localPhone);

#endif  // BRINDLE_FILTER_CALL_HISTORY_FILTER_H
