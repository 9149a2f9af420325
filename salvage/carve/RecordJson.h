// One deleted record as one line of JSON, the form brindle-salvage prints:
//   {"table": name or null, "rowid": n or null, "values": [v1, ...],
//    "source": "freelist", "partial": true}
// Values are JSON numbers, strings or null; a blob is {"base64": "..."}.
// "partial" appears only when the record was cut. No newline at the end.
#ifndef SALVAGE_CARVE_RECORD_JSON_H
#define SALVAGE_CARVE_RECORD_JSON_H

#include <string>

#include "carve/Carver.h"

namespace carve {

std::string DeletedRecordJson(const DeletedRecord& record);

}  // namespace carve

#endif  // SALVAGE_CARVE_RECORD_JSON_H
