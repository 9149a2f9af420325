/*
 * Builds the call-history JSON from records already in memory. One function copies whatever named
 * texts and integers a record holds and returns the tree; the other maps texts by position onto
 * seven fixed keys and serialises the result.
 */
#include "extract/system/CallHistoryDocument.h"

#include "common/Common.h"

Json::Value PackageCallHistoryDataToJsonExtend(const std::vector<CallHistoryInfoExtend>& records,
                                               int flag) {
  Json::Value root;
  root["size"] = static_cast<Json::Int>(records.size());
  root["is_exist"] = flag == 0;
  Json::Value list;
  for (const auto& record : records) {
    Json::Value call;
    for (const auto& text : record.texts) call[text.first] = text.second;
    // Runs after the texts, so an integer under an equal name would replace the text.
    for (const auto& number : record.integers) {
      call[number.first] = static_cast<Json::Int64>(number.second);
    }
    list.append(call);
  }
  root["callhistory_records"] = list;
  return root;
}

void PackageCallhistoryDataToJson(const std::vector<CallHistoryInfoExtend>& records, char** out,
                                  int* outLen, int flag) {
  static const char* const kKeys[] = {"datetime", "address", "flags",           "duration",
                                      "location", "belong",  "service_provider"};
  Json::Value root;
  root["size"] = static_cast<Json::Int>(records.size());
  root["is_exist"] = flag == 0;
  Json::Value list;
  for (const auto& record : records) {
    Json::Value call;
    // A record with five positional texts fills "datetime" to "location" and leaves the other two
    // empty; an eighth text would be ignored.
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
      call[kKeys[i]] = i < record.positional.size() ? record.positional[i] : std::string();
    }
    list.append(call);
  }
  root["callhistory_records"] = list;
  SerializeJsonToString(root, out, outLen);
}
