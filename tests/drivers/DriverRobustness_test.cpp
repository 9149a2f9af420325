// Every built-in driver on the sample backup's stores, handed input
// documents and deleted-record documents of the wrong shape at every level:
// no crash, no exception, and whatever reaches the host is JSON.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "kit/DriverRecorder.h"
#include "kit/HostileJson.h"
#include "kit/TestKit.h"

namespace {

constexpr ScanDataType kSearchTypes[] = {kScanContacts, kScanMessages, kScanNotes, kScanCallHistory,
                                         kScanReminders, kScanCalendar, kScanSafari,
                                         kScanSafariHistory, kScanWeChat};

// What the host received is parsed back; a text that is no JSON is counted.
std::atomic<int> g_unparsable{0};  // several workers may call the host at once
int ParsingHost(CallbackTypeExtend, const char* text, int length) {
  Json::Value unused;
  if (text != nullptr && ParseStringToJson(text, length, unused) != 0) ++g_unparsable;
  return 0;
}

// Deleted-record documents of the wrong shape: lists of numbers, records
// whose every member a filter reads holds a value of another kind, deep
// nesting.
std::vector<std::string> HostileDeletedDocuments() {
  static const char* const kKeys[] = {
      "cache_roomnames", "uuid", "handle_id", "utf_PhoneNumber", "destination_caller", "utf_Time",
      "is_fromMe", "utf_conTent", "error", "pName_first", "pName_middle", "pName_last", "pNote",
      "pOrganization", "pBirthday", "pPhoneNumber", "pEmail", "pWebsite", "pIm", "pSocialProfile",
      "pRelatedNames", "pAddress", "pDate", "unique_id", "time", "type", "PhoneNumber", "Duration",
      "location", "service_provider", "local_phone", "row_id", "utf_Title", "utf_Snippet",
      "NoteContents", "utf_Contents", "unique_identifier", "utf_Description", "utf_Address",
      "utf_Url", "start_date", "end_date", "all_day", "status", "priority", "utf_List", "Url",
      "user_md5", "deleted_msg"};
  std::vector<std::string> out{"[1, 2, 3]", "[[1], [2]]", R"({"a": [1, 2]})", R"("text")", "7",
                               "null", std::string(200, '[') + std::string(200, ']')};
  for (const Json::Value& value : kit::HostileValues()) {
    Json::Value record(Json::objectValue);
    for (const char* key : kKeys) record[key] = value;
    Json::Value list(Json::arrayValue);
    list.append(record);
    list.append(value);
    Json::Value wrapped(Json::arrayValue);
    wrapped.append(Json::Value(Json::objectValue));
    wrapped[0]["user_md5"] = "x";
    wrapped[0]["deleted_msg"] = list;
    list.append(wrapped[0]);
    out.push_back(JsonToString(list));
    // Members of a listed item ("pPhoneNumber": [{...}]) of the wrong kind.
    Json::Value item(Json::objectValue);
    item["_$!<Mobile>!$_"] = value;
    item["a"] = value;
    Json::Value nested = record;
    for (const char* key : kKeys) {
      nested[key] = Json::Value(Json::arrayValue);
      nested[key].append(item);
    }
    out.push_back("[" + JsonToString(nested) + "]");
  }
  return out;
}

class DriverRobustness : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    backup_ = dir_.Path("backup");
    // The documents the dispatch hands each driver for the sample backup.
    ASSERT_EQ("", RecordSampleBackupCalls(backup_, BRINDLE_CONFIG_DIR, temp_.path(), &ParsingHost, calls_));
    ASSERT_FALSE(calls_.empty());
    s_config_folder = BRINDLE_CONFIG_DIR;
    s_temp_folder = temp_.path();
    g_unparsable = 0;
  }
  void TearDown() override {
    for (ScanDataType t : kSearchTypes) SalvageSetDeletedRecords(t, nullptr, 0);
  }

  // Runs the built-in driver of each recorded call on `input(call)`.
  void RunEach(const std::function<std::vector<std::string>(const DriverCall&)>& inputs,
               const std::function<void()>& before = nullptr) {
    for (const DriverCall& call : calls_) {
      DriverFn driver = GetDriver(call.kind);
      if (driver == nullptr) continue;
      SCOPED_TRACE(DriverName(call.kind));
      for (const std::string& text : inputs(call)) {
        SCOPED_TRACE(text);
        if (before) before();
        PhoneNameMap phones;
        PhotoPathMap photos;
        DriverMaps maps{phones, photos};
        EXPECT_NO_THROW(driver(text.c_str(), static_cast<int>(text.size()), maps, &ParsingHost));
      }
    }
    EXPECT_EQ(0, g_unparsable);
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  std::string backup_;
  std::vector<DriverCall> calls_;
};

TEST_F(DriverRobustness, InputDocumentsOfTheWrongShape) {
  RunEach([](const DriverCall& call) {
    return call.document.isNull() ? std::vector<std::string>{call.text} : kit::HostileVariants(call.document);
  });
}

TEST_F(DriverRobustness, DeletedRecordDocumentsOfTheWrongShape) {
  for (const std::string& deleted : HostileDeletedDocuments()) {
    SCOPED_TRACE(deleted);
    for (ScanDataType t : kSearchTypes) SalvageSetDeletedRecords(t, deleted.c_str(), 0);
    RunEach([](const DriverCall& call) { return std::vector<std::string>{call.text}; });
  }
}

}  // namespace
