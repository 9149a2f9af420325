// Reads the call log (table ZCALLRECORD of CallHistory.storedata).
#ifndef BRINDLE_EXTRACT_SYSTEM_CALL_HISTORY_READER_H
#define BRINDLE_EXTRACT_SYSTEM_CALL_HISTORY_READER_H

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "common/ResultCodes.h"

// One call. `texts` holds one entry per selected column under its alias
// ("answered", "call_type", "datetime", "address", "flags", "duration",
// "location", "service_provider", "uuid", "belong"; older stores lack the
// last or the last three but "uuid"); "belong" is Base64. `integers` holds
// "connect_type" (0 connected, 1 outgoing not connected, 2 missed) when the
// direction tells one. `positional` is read only by the older packager.
struct CallHistoryInfoExtend {
  std::vector<std::string> positional;
  std::map<std::string, std::string> texts;
  std::map<std::string, long long> integers;
};

// Appends one record per row of ZCALLRECORD, in statement order, using the
// widest statement the store's columns allow. `db` is borrowed. Returns 0;
// 1 when the host stopped the scan (records so far stay); 3 when no
// statement can be prepared (no ZCALLRECORD); 6 when the schema probe's step
// fails, or when a step of the call statement fails (the rows read before it
// stay in `records`). Never throws.
int SearchCallHistoryInfo(sqlite3* db, std::vector<CallHistoryInfoExtend>& records);

#endif  // BRINDLE_EXTRACT_SYSTEM_CALL_HISTORY_READER_H
