/*
 * Appends deleted calls to a call history document in place. A first pass over the existing
 * records collects their ids and their keys of five joined fields, and blanks a placeholder
 * location as it goes. The second pass needs both sets complete: it drops deleted calls whose id
 * or key is known, though a nearly empty call may repeat a key, and rewrites the rest into the
 * document's fields.
 */
#include "filter/CallHistoryFilter.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "DeviceSalvage.h"
#include "filter/DeletedRecordRead.h"
#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kFilterName[] = "FilterCallHistoryData";
constexpr char kLocationNotFound[] = "<<RecentsNumberLocationNotFound>>";

int Merge(Json::Value& existing, const Json::Value& deleted) {
  if (!existing.isObject() && !existing.isNull()) return 0;
  std::unordered_set<std::string> knownIds;
  std::unordered_set<std::string> knownKeys;

  if (existing.isMember("callhistory_records") && existing["callhistory_records"].isArray()) {
    for (Json::Value& record : existing["callhistory_records"]) {
      if (StopRequested()) return 1;
      // A call without an id is known by its key alone.
      std::string id = DeletedMemberText(record, "uuid");
      if (!id.empty()) knownIds.insert(std::move(id));
      // The key keeps the location as stored, the marker included.
      const std::string location = DeletedMemberText(record, "location");
      if (location == kLocationNotFound) record["location"] = "";
      // These five fields must keep the order used for the deleted calls below, where flags is
      // called type and belong is local_phone. Address and duration are not in the key, so a
      // deleted call that differs only there counts as known.
      knownKeys.insert(JoinKeyParts({DeletedMemberText(record, "datetime"),
                                     DeletedMemberText(record, "flags"), location,
                                     DeletedMemberText(record, "service_provider"),
                                     DeletedMemberText(record, "belong")}));
    }
  }
  if (existing.isMember("callhistory_records") && !existing["callhistory_records"].isArray() &&
      !existing["callhistory_records"].isNull()) {
    return 0;  // nowhere to append
  }

  for (const Json::Value& call : deleted) {
    if (StopRequested()) return 1;
    if (!call.isObject()) continue;
    const std::string uniqueId = DeletedMemberText(call, "unique_id");
    // An empty id was never put in the set, so a call without one is judged by its key.
    if (knownIds.count(uniqueId) != 0) continue;
    const std::string time = DeletedMemberText(call, "time");
    const std::string phone = DeletedMemberText(call, "PhoneNumber");
    const std::string type = DeletedMemberText(call, "type");
    const std::string duration = DeletedMemberText(call, "Duration");
    const std::string location = DeletedMemberText(call, "location");
    const std::string provider = DeletedMemberText(call, "service_provider");
    const std::string localPhone = DeletedMemberText(call, "local_phone");
    const bool isNew =
        knownKeys.insert(JoinKeyParts({time, type, location, provider, localPhone})).second;
    // Calls of the nearly empty shape share one key, so without this exception only the first of
    // them could be kept; two with ids A and B both come in.
    if (!isNew && !IsiOS12DeletedData(time, type, duration, location, provider, localPhone)) {
      continue;
    }

    Json::Value record;
    record["datetime"] = time;
    record["address"] = phone;
    record["flags"] = type;
    record["duration"] = duration;
    record["location"] = location == kLocationNotFound ? std::string() : location;
    record["service_provider"] = provider;
    record["belong"] = localPhone;
    record["uuid"] = uniqueId;
    record["tag"] = "deleted";
    // Empty text reads as 0, and the sign is ignored. Duration 35 with type 0 or 1 gives 0;
    // duration 0 gives 1 for type 1 and 2 for type 0; another type gets no connect_type.
    const double d = std::fabs(std::atof(duration.c_str()));
    if ((type == "0" || type == "1") && d > 1e-14) {
      record["connect_type"] = Json::Int64(0);
    } else if (type == "1" && d < 1e-14) {
      record["connect_type"] = Json::Int64(1);
    } else if (type == "0" && d < 1e-14) {
      record["connect_type"] = Json::Int64(2);
    }
    existing["callhistory_records"].append(std::move(record));
    // Raised with each append, so a stop part way leaves the calls appended so far counted. A size
    // that is no integer counts as 0.
    const Json::Value& size = existing["size"];
    existing["size"] = (size.isInt64() ? size.asInt64() : Json::Int64(0)) + 1;
  }
  return 0;
}

}  // namespace

bool IsiOS12DeletedData(const std::string& time, const std::string& type,
                        const std::string& duration, const std::string& location,
                        const std::string& serviceProvider, const std::string& localPhone) {
  return time.empty() && type == "0" && duration.empty() && location.empty() &&
         serviceProvider.empty() && localPhone.empty();
}

int FilterCallHistoryData(Json::Value& existing, Json::Value& deleted) {
  return RunMergeFilter(kFilterName, [&] { return Merge(existing, deleted); });
}
