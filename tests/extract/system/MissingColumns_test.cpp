// Stores of another app version lack a column a reader's statement names:
// the records still come, with that field empty as a NULL would give it.
// (The Messages, contacts, notes, calendar, reminder and photo readers have
// their own cases beside their tests.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extract/system/CallHistoryReader.h"
#include "extract/system/NoteMediaReader.h"
#include "extract/system/ReminderReader.h"
#include "extract/system/SafariBookmarkReader.h"
#include "extract/system/SafariHistoryReader.h"
#include "extract/system/VoiceMailReader.h"
#include "extract/system/VoiceMemosReader.h"
#include "kit/TestKit.h"

namespace {

template <typename Pairs>
std::string ValueOf(const Pairs& pairs, const std::string& name) {
  for (const auto& pair : pairs) {
    if (pair.first == name) return pair.second;
  }
  return "<absent>";
}

struct Case {
  const char* what;
  const char* sample;
  const char* drop;  // the statement that makes the store an older one
  // Reads the store; returns the emptied field and another field of the
  // first record, and the reader's result in `rc`.
  std::function<std::pair<std::string, std::string>(sqlite3* db, int& rc)> read;
  std::string other;  // what the other field holds
};

TEST(MissingColumns, TheRecordsComeWithThatFieldEmpty) {
  const Case cases[] = {
      {"voicemail without duration", "voicemail/voicemail.sql", "ALTER TABLE voicemail DROP COLUMN duration;",
       [](sqlite3* db, int& rc) {
         std::vector<VoiceMailInfo> items;
         rc = SearchVoiceMailItems(db, nullptr, "/b", items);
         return items.empty() ? std::make_pair(std::string("<none>"), std::string())
                              : std::make_pair(ValueOf(items[0].texts, "duration"), ValueOf(items[0].texts, "sender"));
       },
       "+12125550123"},
      {"voice memos without a custom label", "voice_memos/Recordings.sql",
       "ALTER TABLE ZRECORDING DROP COLUMN ZCUSTOMLABEL;",
       [](sqlite3* db, int& rc) {
         std::vector<VoiceMemosInfo> memos;
         rc = SearchVoiceMemosItems(db, nullptr, "ZRECORDING", "/b", memos);
         return memos.empty() ? std::make_pair(std::string("<none>"), std::string())
                              : std::make_pair(ValueOf(memos[0], "label"), ValueOf(memos[0], "duration"));
       },
       "42.5"},
      {"bookmarks without url", "safari/Bookmarks.sql", "ALTER TABLE bookmarks DROP COLUMN url;",
       [](sqlite3* db, int& rc) {
         std::vector<SafariInfoExtend> bookmarks;
         rc = SearchBookMarkInfo(db, bookmarks);
         return bookmarks.empty() ? std::make_pair(std::string("<none>"), std::string())
                                  : std::make_pair(bookmarks[0][2], bookmarks[0][1]);
       },
       "0"},
      {"history visits without title", "safari_history/History.sql", "ALTER TABLE history_visits DROP COLUMN title;",
       [](sqlite3* db, int& rc) {
         std::vector<SafariHisInfo> items;
         rc = SearchSafariHisItem(db, items);
         return items.empty() ? std::make_pair(std::string("<none>"), std::string())
                              : std::make_pair(ValueOf(items[0], "title"), ValueOf(items[0], "type"));
       },
       "2"},
      {"older notes without title", "other_notes/notes.sql", "ALTER TABLE ZNOTE DROP COLUMN ZTITLE;",
       [](sqlite3* db, int& rc) {
         std::vector<OtherNoteInfo> notes;
         rc = SearchOtherAccountNoteInfo(db, "/b", "", notes);
         if (notes.empty()) return std::make_pair(std::string("<none>"), std::string());
         auto title = notes[0].columns.texts.find("title");
         return std::make_pair(title == notes[0].columns.texts.end() ? std::string() : title->second,
                               std::to_string(notes[0].columns.integers.at("type")));
       },
       "1"},
      {"the oldest call store without answered", "callhistory/CallHistory.sql",
       "ALTER TABLE ZCALLRECORD DROP COLUMN ZLOCALPARTICIPANTUUID; ALTER TABLE ZCALLRECORD DROP COLUMN ZLOCATION;"
       "ALTER TABLE ZCALLRECORD DROP COLUMN ZANSWERED;",
       [](sqlite3* db, int& rc) {
         std::vector<CallHistoryInfoExtend> calls;
         rc = SearchCallHistoryInfo(db, calls);
         if (calls.empty()) return std::make_pair(std::string("<none>"), std::string());
         return std::make_pair(calls[0].texts.at("answered"), std::to_string(calls[0].texts.count("uuid")));
       },
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(kit::ReadSample(c.sample) + c.drop);
    ASSERT_EQ("", store.error());
    int rc = -1;
    const std::pair<std::string, std::string> fields = c.read(store.db(), rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ("", fields.first);
    EXPECT_EQ(c.other, fields.second);
  }
}

// A column the statement filters the rows by is no field: read as NULL it
// would keep no row at all, and a store of records would read as an empty
// one with no error. The read fails instead, and the failure is reported.
TEST(MissingColumns, AColumnThatPicksTheRowsFailsTheRead) {
  struct RowCase {
    const char* what;
    const char* sample;
    const char* drop;
    std::function<size_t(sqlite3* db, int& rc)> read;  // records read
  };
  const RowCase cases[] = {
      {"bookmarks without type", "safari/Bookmarks.sql", "ALTER TABLE bookmarks DROP COLUMN type;",
       [](sqlite3* db, int& rc) {
         std::vector<SafariInfoExtend> bookmarks;
         rc = SearchBookMarkInfo(db, bookmarks);
         return bookmarks.size();
       }},
      {"reminders without the title that tells them from lists", "reminders/Data.sql",
       "ALTER TABLE ZREMCDOBJECT DROP COLUMN ZTITLE1;",
       [](sqlite3* db, int& rc) {
         std::vector<ReminderItemInfo> reminders;
         rc = SearchReminderInfo(db, "/b", reminders);
         return reminders.size();
       }},
  };
  kit::PinTimeZoneUtc();
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore intact(kit::ReadSample(c.sample));
    int rc = -1;
    ASSERT_GT(c.read(intact.db(), rc), 0u);
    ASSERT_EQ(0, rc);
    kit::TempStore older(kit::ReadSample(c.sample) + c.drop);
    ASSERT_EQ("", older.error());
    EXPECT_EQ(0u, c.read(older.db(), rc));
    EXPECT_EQ(3, rc) << "not passed off as a store without records";
  }
}

}  // namespace
