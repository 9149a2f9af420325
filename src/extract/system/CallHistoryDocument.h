// The call-history document: {"size", "is_exist", "callhistory_records"}.
#ifndef BRINDLE_EXTRACT_SYSTEM_CALL_HISTORY_DOCUMENT_H
#define BRINDLE_EXTRACT_SYSTEM_CALL_HISTORY_DOCUMENT_H

#include <json/json.h>

#include <vector>

#include "extract/system/CallHistoryReader.h"

// {"size": records, "is_exist": flag == 0, "callhistory_records": one
// object per record (its texts as strings, "connect_type" as an integer), or
// null without records}.
Json::Value PackageCallHistoryDataToJsonExtend(const std::vector<CallHistoryInfoExtend>& records,
                                               int flag);

// The older document as text (a malloc'ed buffer without a terminating NUL
// in *out, its byte count in *outLen; the caller frees it). Each record is
// built from its positional texts 0 to 6 as "datetime", "address", "flags",
// "duration", "location", "belong", "service_provider"; missing ones are "".
void PackageCallhistoryDataToJson(const std::vector<CallHistoryInfoExtend>& records, char** out,
                                  int* outLen, int flag);

#endif  // BRINDLE_EXTRACT_SYSTEM_CALL_HISTORY_DOCUMENT_H
