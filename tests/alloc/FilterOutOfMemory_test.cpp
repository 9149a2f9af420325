// Whatever allocation fails during a merge, the filter says so (6) instead
// of reporting a half-merged document as merged (0).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc/FailingAlloc.h"
#include "filter/CalendarFilter.h"
#include "filter/CallHistoryFilter.h"
#include "filter/ContactFilter.h"
#include "filter/NoteFilter.h"
#include "filter/SafariFilter.h"
#include "filter/SmsFilter.h"
#include "filter/WeChatFilter.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

using Merge = std::function<int(Json::Value&, Json::Value&)>;

// One merge under test: `existing` is the document merged into, `deleted` the list of records to
// add. Both are kept as text and parsed when the case runs.
struct Case {
  const char* what;
  Merge merge;
  const char* existing;
  const char* deleted;
};

// Each case brings at least two deleted entries, so that an allocation can fail after one has been
// added and before the next. A new case must do the same, and its merge must change the document,
// or the test's own checks stop it.
const Case kCases[] = {
    {"notes", FilterNoteData,
     R"({"size": 1, "notes": [{"id": "1", "title": "a", "snippet": "b", "datetime": "t"}]})",
     R"([{"row_id": "2", "utf_Title": "x", "utf_Snippet": "y", "time": "t",
          "NoteContents": [{"row_id": "2", "type": "1", "utf_Contents": "body"}]},
         {"row_id": "3", "utf_Title": "z", "utf_Snippet": "w", "time": "t"}])"},
    {"calendar", [](Json::Value& e, Json::Value& d) { return FilterCalendarData(e, d, kScanCalendar); },
     R"({"size": 1, "calendar_content": [{"title": "a", "unique_identifier": "E1"}]})",
     R"([{"unique_identifier": "E2", "utf_Title": "x", "start_date": "s"},
         {"unique_identifier": "E3", "utf_Title": "y", "start_date": "s"}])"},
    {"reminders", [](Json::Value& e, Json::Value& d) { return FilterCalendarData(e, d, kScanReminders); },
     R"({"size": 0, "reminder_content": null})",
     R"([{"unique_identifier": "R1", "utf_Title": "x", "utf_Time": "s"},
         {"unique_identifier": "R2", "utf_Title": "y", "utf_Time": "s"}])"},
    {"messages", FilterSMSData,
     R"({"size": 1, "SMS_content": [{"chat_identifier": "c", "content": [{"guid": "G1"}]}]})",
     R"([{"uuid": "D1", "cache_roomnames": "c"}, {"uuid": "D2", "cache_roomnames": "r"},
         {"uuid": "D3", "handle_id": 4}])"},
    {"call history", FilterCallHistoryData,
     R"({"size": 1, "callhistory_records": [{"uuid": "U1", "datetime": "d"}]})",
     R"([{"unique_id": "U2", "time": "t1", "type": "1"}, {"unique_id": "U3", "time": "t2", "type": "0"}])"},
    {"safari", [](Json::Value& e, Json::Value& d) { return FilterSafariData(e, d, kScanSafari); },
     R"({"size": 1, "safari_content": [{"title": "a", "url": "u1"}]})",
     R"([{"Url": "u2", "utf_Title": "x", "type": "0"}, {"Url": "u3", "utf_Title": "y", "type": "0"}])"},
    {"contacts", FilterContactData,
     R"({"size": 1, "contacts_info": [{"first": "A", "phone_info": [{"phone_number": "5550001"}]}]})",
     R"([{"pName_first": "B", "pPhoneNumber": [{"mobile": "5550002"}]},
         {"pName_first": "C", "pEmail": [{"home": "c@example.org"}]}])"},
    {"wechat", FilterWeChatData,
     R"({"wechat_users": [{"user_md5": "m", "sessions": [{"id": "s", "content": []}]}]})",
     R"([{"user_md5": "m", "deleted_msg": [{"utf_usr_name": "s", "utf_message": "x", "utf_time": "t",
                                            "mesLocalId": 1},
                                           {"utf_usr_name": "s", "utf_message": "y", "utf_time": "t",
                                            "mesLocalId": 2}]}])"},
};

// Merges once undisturbed for a reference, then repeats the merge with allocation 0, 1, 2 and so
// on failing, until a run ends before its chosen allocation is reached.
TEST(FilterOutOfMemory, AFailedAllocationIsReportedNotMerged) {
  kit::GlobalsGuard globals;
  deal_control.store(nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Json::Value base = kit::ParseJson(c.existing);
    const Json::Value deleted = kit::ParseJson(c.deleted);
    // The merge gets both documents by non-const reference and may change them, so it works on
    // copies and the parsed originals stay as they were.
    Json::Value merged = base;
    Json::Value deletedCopy = deleted;
    ASSERT_EQ(0, c.merge(merged, deletedCopy));
    // If the merge changed nothing, a half-merged document could not be told from an untouched
    // one.
    ASSERT_NE(base, merged);

    bool sawHalfMerged = false;
    for (long n = 0;; ++n) {
      SCOPED_TRACE(n);
      // Copied before the failure is armed, because copying allocates too and would use up the
      // count.
      Json::Value doc = base;
      Json::Value del = deleted;
      alloc::FailAllocation(n);
      const int rc = c.merge(doc, del);
      // Disarmed before any check, so the test's own allocations cannot fail. False means the
      // merge made n allocations or fewer: one that makes 40 fails for n = 0 to 39 and runs whole
      // at n = 40, where it must match the reference.
      if (!alloc::Disarm()) {
        EXPECT_EQ(0, rc);
        EXPECT_EQ(merged, doc);
        break;
      }
      EXPECT_EQ(6, rc);
      // A document equal to neither the start nor the reference was caught with part of the
      // records added.
      sawHalfMerged = sawHalfMerged || (doc != base && doc != merged);
      // Keeps the loop finite should a merge go on reaching its failing allocation however large n
      // gets.
      ASSERT_LT(n, 100000) << "the merge never finished";
    }
    // The failures met the merge half way at least once.
    EXPECT_TRUE(sawHalfMerged);
  }
}

}  // namespace
