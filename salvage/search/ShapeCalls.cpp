/*
 * Shapes deleted call records into JSON objects for the call history document. CallTables names
 * the columns to read, and ShapeCalls takes the records PickDeleted leaves for ZUNIQUE_ID and
 * appends one object for each, reading every value through the context's ValueForms. It needs no
 * joins, as each call is complete in its own row.
 */
#include "decode/Base64.h"
#include "search/ShapeCommon.h"

namespace salvage_search {

// ShapeCalls finds its columns by these names, so a column added there belongs in this list too.
const std::vector<TableSpec>& CallTables() {
  static const std::vector<TableSpec> kTables = {
      {"ZCALLRECORD",
       {"ZUNIQUE_ID", "ZDATE", "ZORIGINATED", "ZLOCATION", "ZSERVICE_PROVIDER", "ZLOCALPARTICIPANTUUID", "ZADDRESS",
        "ZDURATION"},
       1}};
  return kTables;
}

int ShapeCalls(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("ZCALLRECORD");
  if (table == nullptr) return kShapeOk;
  RowIndex calls(table);
  const std::vector<const Row*> deleted = PickDeleted(calls, "ZUNIQUE_ID", context.forms);
  ValueForms& forms = context.forms;
  // Columns are looked up by name once, before the loop, and not again for every record.
  const Column uniqueId = table->Find("ZUNIQUE_ID"), date = table->Find("ZDATE"),
               originated = table->Find("ZORIGINATED"), location = table->Find("ZLOCATION"),
               provider = table->Find("ZSERVICE_PROVIDER"), line = table->Find("ZLOCALPARTICIPANTUUID"),
               address = table->Find("ZADDRESS"), duration = table->Find("ZDURATION");
  for (const Row* row : deleted) {
    // Calls already appended stay in the array when the run stops here.
    if (context.stopped.load()) return kShapeStopped;
    Json::Value call(Json::objectValue);
    call["unique_id"] = forms.Text(table->Get(*row, uniqueId));
    call["time"] = forms.ReferenceDate(table->Get(*row, date));
    call["type"] = forms.Text(table->Get(*row, originated));
    call["location"] = forms.Text(table->Get(*row, location));
    call["service_provider"] = forms.Text(table->Get(*row, provider));
    // The reader keeps the line's uuid in Base64; the filter compares them.
    const std::string localPhone = forms.Text(table->Get(*row, line));
    // The length is passed along, so the encoding does not depend on a terminating zero.
    call["local_phone"] = salvage_decode::base64_encode(reinterpret_cast<const unsigned char*>(localPhone.data()),
                                                        static_cast<unsigned int>(localPhone.size()));
    call["PhoneNumber"] = forms.CallAddress(table->Get(*row, address));
    call["Duration"] = forms.Text(table->Get(*row, duration));
    Append(out, std::move(call));
  }
  return kShapeOk;
}

}  // namespace salvage_search
