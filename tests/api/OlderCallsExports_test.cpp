// The older per-type calls as the host binds them in the loaded library:
// documents come back through the out-parameters, never through the host
// callback, and the host frees them with the library's FreeSearchData.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/JsonText.h"
#include "drivers/OlderCallsMerge.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackagedDocuments.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// Keeps the library loaded for as long as the object lives. Function and data pointers from Find
// are dead after the destructor, so the tests declare the library before anything taken from it.
// RTLD_NOW makes an unresolved function fail at loading and not at its first call, and RTLD_LOCAL
// keeps the library's symbols out of later lookups by others.
struct Library {
  Library() : handle(dlopen(BRINDLE_SDK_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  // Call this only after checking the handle. With glibc a null handle means the default search
  // order, so a library that failed to load would be searched for in the running program instead.
  void* Find(const char* name) const { return dlsym(handle, name); }
  void* handle;
};

using SearchFn = int (*)(const char*, char**, int*, int, HostCallback);
using PackageFn = int (*)(PackageParam, char**, int*, HostCallback);
using FreeFn = void (*)(char*);

// Follows one host through the calls: search a backup, free the result, merge two documents, free
// again. The library's functions are reached by symbol, while the second input document is
// produced by the kit in this program.
TEST(OlderCallsExports, TheHostSearchesAndMergesThroughTheLoadedLibrary) {
  Library sdk;
  ASSERT_NE(nullptr, sdk.handle) << dlerror();
  // The cast cannot check the signature, but the mangled name does so in part: it spells out the
  // parameter types, and a changed parameter makes the lookup fail. The return type is not part of
  // it and must be kept equal to SearchFn by hand.
  auto search =
      reinterpret_cast<SearchFn>(sdk.Find("_Z13SearchSMSDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE"));
  auto package = reinterpret_cast<PackageFn>(
      sdk.Find("_Z14PackageSMSData12PackageParamPPcPiPFi18CallbackTypeExtendPKciE"));
  // The name reads as a function of 14 letters, FreeSearchData, taking Pc, a pointer to char.
  auto release = reinterpret_cast<FreeFn>(sdk.Find("_Z14FreeSearchDataPc"));
  // This symbol is a variable, so the address is used as a string object directly. The suffix
  // B5cxx11 is the tag of the newer libstdc++ string, and the test must be built with that same
  // string layout.
  auto config = static_cast<std::string*>(sdk.Find("_Z15s_config_folderB5cxx11"));
  ASSERT_TRUE(search && package && release && config);
  // These are looked up but not called here; a null address means the name or a parameter type has
  // changed.
  const char* others[] = {
      "_Z18SearchWhatsappDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z17SearchContactDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z14SearchNoteDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z16SearchWeChatDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z18PackageContactData12PackageParamPPcPiPFi18CallbackTypeExtendPKciE",
      "_Z23PackageSafariDataExtendRKSt6vectorIN4Json5ValueESaIS1_EERNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESa"
      "IcEEEPFi18CallbackTypeExtendPKciE",
      "_Z11PackageDataRKSt6vectorIN4Json5ValueESaIS1_EEiRS1_P15ProgressManagerRKSt8functionIFbS1_S1_EE",
  };
  for (const char* name : others) {
    SCOPED_TRACE(name);
    EXPECT_NE(nullptr, sdk.Find(name));
  }

  // The folder is set in the library itself, through the symbol found above, and put back at the
  // end.
  const std::string saved = *config;
  *config = BRINDLE_CONFIG_DIR;
  kit::TempDir backup;
  // The message store exists but holds only an unrelated table. The search must still succeed,
  // with is_exist true and no SMS_content.
  ASSERT_EQ(
      "", kit::BuildBackup(backup.path(),
                           {kit::BackupFile::Sql("HomeDomain", "Library/SMS/sms.db", "CREATE TABLE t (x);")},
                           kit::BackupLayout::kSubfolders));
  kit::HostRecorder host;
  char* out = nullptr;
  int length = 0;
  ASSERT_EQ(0, search(backup.path().c_str(), &out, &length, 0, &kit::HostRecorder::Callback));
  // Copied by length before the buffer is released, because the same out variable receives the
  // merged document later.
  const std::string empty(out, static_cast<size_t>(length));
  release(out);
  Json::Value document;
  ASSERT_EQ(0, ParseStringToJson(empty.data(), static_cast<int>(empty.size()), document));
  EXPECT_TRUE(document["is_exist"].asBool());
  EXPECT_TRUE(document["SMS_content"].isNull());

  // The empty document the search returned, merged with one a scan kept.
  kit::PinTimeZoneUtc();
  const kit::PackagedDocument found =
      kit::PackageSmsStore(kit::ReadSample("sms/sms.sql"), kit::PackagerForm::kCurrent);
  ASSERT_EQ("", found.problem);
  // The pointers lead into empty and found.text, so both strings must stay alive and unchanged
  // until the merge returns.
  const char* texts[] = {empty.c_str(), found.text.c_str()};
  const int lengths[] = {static_cast<int>(empty.size()), static_cast<int>(found.text.size())};
  ASSERT_EQ(0, package(PackageParam{texts, lengths, 2}, &out, &length, &kit::HostRecorder::Callback));
  ASSERT_EQ(0, ParseStringToJson(out, length, document));
  release(out);
  // The empty document adds nothing, so the merged count is that of the scanned document alone.
  // The next check ties the count to the list that was really written.
  EXPECT_EQ(kit::ParseJson(found.text)["SMS_content"].size(), document["size"].asUInt());
  EXPECT_EQ(document["SMS_content"].size(), document["size"].asUInt());
  // Both calls were given the recorder's callback, so an empty recorder shows that they left it
  // alone.
  EXPECT_TRUE(host.Messages().empty());
  *config = saved;
}

// --- Every package call on documents of overlapping stores -----------------

using Namer = std::function<std::string(const Json::Value&)>;

// The lambda keeps the pointer and not the text, so the key must outlive it, as a literal does. A
// record without the key is named by the empty string, and two of those count as a repeated name.
Namer ByKey(const char* key) {
  return [key](const Json::Value& record) { return record[key].asString(); };
}

// One level of a document: the list under `key`, its records named by
// `name` (null: the list is compared as a bag of whole records), `counts`
// the keys of counts that stay as the base document has them.
struct Level {
  const char* key;
  Namer name;
  std::vector<std::string> counts;
};

// Sorting by the whole value makes the comparison ignore order yet still count repeats. Anything
// that is not an array gives an empty result, so a missing list equals an empty one.
std::vector<Json::Value> Sorted(const Json::Value& list) {
  std::vector<Json::Value> records;
  if (list.isArray()) records.assign(list.begin(), list.end());
  std::sort(records.begin(), records.end());
  return records;
}

// `merged` and `full` (the list of one level) hold the same records, each
// named record once, every nested record under the record it belongs to.
void ExpectSameRecords(const Json::Value& merged, const Json::Value& full, const std::vector<Level>& levels,
                       size_t depth, const std::string& where) {
  SCOPED_TRACE(where);
  const Level& level = levels[depth];
  // A level without names ends the descent: its records are compared whole, with whatever they
  // contain.
  if (!level.name) {
    EXPECT_EQ(Sorted(full), Sorted(merged));
    return;
  }
  std::map<std::string, const Json::Value*> got;
  std::map<std::string, const Json::Value*> want;
  for (const Json::Value& record : merged) {
    // emplace refuses a name it already holds, so a record merged in twice fails here by name.
    EXPECT_TRUE(got.emplace(level.name(record), &record).second) << "twice: " << level.name(record);
  }
  for (const Json::Value& record : full) want.emplace(level.name(record), &record);
  std::vector<std::string> gotNames, wantNames;
  for (const auto& entry : got) gotNames.push_back(entry.first);
  for (const auto& entry : want) wantNames.push_back(entry.first);
  // Must stop this level on a difference. The loop below looks up each wanted name in got, and for
  // a name not there the map would create a null pointer that is then followed.
  ASSERT_EQ(wantNames, gotNames);
  for (const auto& entry : want) {
    // Working copies, because nested lists and counts are cut out before the rest is compared.
    Json::Value mergedRecord = *got[entry.first];
    Json::Value fullRecord = *entry.second;
    // Compares the nested list by its own rule and then removes it, so that its order cannot
    // disturb the comparison of the parent. Indexing the copies adds a null member where the list
    // is missing, and the removal takes that away again. For WeChat this goes from users to
    // sessions to content.
    if (depth + 1 < levels.size()) {
      const char* nested = levels[depth + 1].key;
      ExpectSameRecords(mergedRecord[nested], fullRecord[nested], levels, depth + 1,
                        where + "/" + entry.first);
      mergedRecord.removeMember(nested);
      fullRecord.removeMember(nested);
    }
    // A merge keeps such a count from its base document, which may have held fewer records than
    // the whole store, so it is left out of the comparison.
    for (const std::string& count : level.counts) {
      mergedRecord.removeMember(count);
      fullRecord.removeMember(count);
    }
    EXPECT_EQ(fullRecord, mergedRecord) << entry.first;
  }
}

// Side 0: the whole store; 1 and 2: two stores that each lack some of its
// records and share the rest.
using Packager = std::function<kit::PackagedDocument(int side, kit::PackagerForm form)>;

// The name in call serves twice, in the trace and in building the exported symbol. The first
// level's key is the top list of the document, so levels must not be empty.
struct CallCase {
  const char* call;
  kit::PackagerForm form;
  std::vector<Level> levels;
  Packager package;
};

// `sql` with what side 1 or 2 drops.
std::string Side(const std::string& sql, int side, const std::string& dropOne, const std::string& dropTwo) {
  return sql + "\n" + (side == 1 ? dropOne : side == 2 ? dropTwo : "");
}

// Fits packagers that need a single store. The strings are captured by copy because the returned
// function outlives this call, and the sample is read anew for each side.
Packager OneStore(std::function<kit::PackagedDocument(const std::string&, kit::PackagerForm, int)> package,
                  const std::string& sample, const std::string& dropOne, const std::string& dropTwo) {
  return [=](int side, kit::PackagerForm form) {
    // The last argument has to be written out: a function held in std::function has no default
    // arguments.
    return package(Side(kit::ReadSample(sample), side, dropOne, dropTwo), form, 0);
  };
}

// The notes sample in the three layouts of its object table: with folders,
// with a password flag but no folders, with neither.
std::string NoteStoreLayout(char layout) {
  std::string sql = kit::ReadSample("notes/NoteStore.sql");
  if (layout != 'A') {
    sql +=
        "ALTER TABLE ZICCLOUDSYNCINGOBJECT DROP COLUMN ZFOLDER;\n"
        "ALTER TABLE ZICCLOUDSYNCINGOBJECT RENAME COLUMN ZACCOUNT3 TO ZACCOUNT2;\n";
  }
  if (layout == 'C') sql += "ALTER TABLE ZICCLOUDSYNCINGOBJECT DROP COLUMN ZISPASSWORDPROTECTED;\n";
  return sql;
}

// Every case drops different records on its two sides, and none from both, so that the merge of
// the two can give back the whole store. The loop makes ten cases for each form, three of them for
// notes, and two more follow for a total of 22.
std::vector<CallCase> CallCases() {
  using kit::PackagerForm;
  // For documents that are one flat list, whose records are compared whole and without names.
  auto single = [](const char* key) { return std::vector<Level>{{key, nullptr, {}}}; };
  // Side 1 loses messages 2 and 6, side 2 loses 1 and 5. The join rows go with them, so no chat
  // points to a message that is gone.
  const std::string smsDropOne =
      "DELETE FROM message WHERE ROWID IN (2, 6); DELETE FROM chat_message_join WHERE message_id IN (2, 6);"
      "DELETE FROM message_attachment_join WHERE message_id = 2 OR attachment_id = 3;";
  // Chat 3 goes as well, so this conversation can come only from the other side, while the
  // remaining chats have to be merged message by message.
  const std::string smsDropTwo =
      "DELETE FROM message WHERE ROWID IN (1, 5); DELETE FROM chat_message_join WHERE message_id IN (1, 5);"
      "DELETE FROM chat WHERE ROWID = 3;";
  // Only the address book differs between the sides; the image store is the same for each. A
  // person's values are deleted along with the person.
  auto contacts = [](int side, PackagerForm form) {
    return kit::PackageContactStore(
        Side(kit::ReadSample("contacts/AddressBook.sql"), side,
             "DELETE FROM ABPerson WHERE ROWID = 3; DELETE FROM ABMultiValue WHERE record_id = 3;",
             "DELETE FROM ABPerson WHERE ROWID = 1; DELETE FROM ABMultiValue WHERE record_id = 1;"),
        kit::ReadSample("contacts/AddressBookImages.sql"), form);
  };
  // Calendar entries and reminders come from the same sample store, and the type bound here
  // decides which of them are packaged.
  auto calendar = [](ScanDataType type) {
    return [type](const std::string& sql, PackagerForm form, int flag) {
      return kit::PackageCalendarStore(sql, type, form, flag);
    };
  };
  auto notes = [](char layout) {
    return [layout](int side, PackagerForm form) {
      return kit::PackageNoteStore(
          Side(NoteStoreLayout(layout), side, "DELETE FROM ZICNOTEDATA WHERE ZNOTE = 12;",
               "DELETE FROM ZICNOTEDATA WHERE ZNOTE = 10;"),
          form);
    };
  };
  auto whatsapp = [](int side, PackagerForm form) {
    return kit::PackageWhatsAppStore(
        Side(kit::ReadSample("whatsapp/ChatStorage.sql"), side,
             "DELETE FROM ZWAMESSAGE WHERE Z_PK IN (6, 12);", "DELETE FROM ZWAMESSAGE WHERE Z_PK IN (1, 7);"),
        kit::ReadSample("whatsapp/ContactsV2.sql"), form);
  };
  auto wechat = [](int side, PackagerForm form) {
    // An account spans several databases, and two of them are changed: side 1 loses a session row
    // and one message, side 2 loses messages in two chat tables. The missing session is why
    // session_size is exempt from the comparison.
    kit::WeChatAccountSql account = kit::SampleWeChatAccount();
    account.sessionSql = Side(account.sessionSql, side,
                              "DELETE FROM SessionAbstract WHERE UsrName = 'wxid_owner_sample';", "");
    account.chatSql = Side(account.chatSql, side,
                           "DELETE FROM Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90 WHERE MesLocalID = 12;",
                           "DELETE FROM Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90 WHERE MesLocalID = 1;"
                           "DELETE FROM Chat_c0ffee00112233445566778899aabbcc WHERE MesLocalID = 5;");
    return kit::PackageWeChatStore(account, form);
  };

  std::vector<CallCase> cases;
  for (PackagerForm form : {PackagerForm::kCurrent, PackagerForm::kOlder}) {
    cases.push_back({"PackageSMSData",
                     form,
                     {{"SMS_content", ByKey("chat_identifier"), {}}, {"content", nullptr, {}}},
                     OneStore(&kit::PackageSmsStore, "sms/sms.sql", smsDropOne, smsDropTwo)});
    cases.push_back({"PackageContactData", form, single("contacts_info"), contacts});
    cases.push_back({"PackageSafariData", form, single("safari_content"),
                     OneStore(&kit::PackageBookmarkStore, "safari/Bookmarks.sql",
                              "DELETE FROM bookmarks WHERE id = 6;", "DELETE FROM bookmarks WHERE id = 8;")});
    cases.push_back(
        {"PackageCalendarData", form, single("calendar_content"),
         OneStore(calendar(kScanCalendar), "calendar/Calendar.sql",
                  "DELETE FROM CalendarItem WHERE ROWID = 4;", "DELETE FROM CalendarItem WHERE ROWID = 1;")});
    cases.push_back(
        {"PackageReminderData", form, single("reminder_content"),
         OneStore(calendar(kScanReminders), "calendar/Calendar.sql",
                  "DELETE FROM CalendarItem WHERE ROWID = 7;", "DELETE FROM CalendarItem WHERE ROWID = 5;")});
    for (char layout : {'A', 'B', 'C'}) {
      cases.push_back(
          {"PackageNoteData", form, {{"notes", ByKey("id"), {}}, {"content", nullptr, {}}}, notes(layout)});
    }
    cases.push_back({"PackageWhatsappData",
                     form,
                     {{"whatsapp_chatsessions", ByKey("contact_id"), {}}, {"messages", nullptr, {}}},
                     whatsapp});
    cases.push_back({"PackageWeChatData",
                     form,
                     {{"wechat_users", ByKey("wx_id"), {"session_size"}},
                      {"sessions", ByKey("id"), {}},
                      {"content", nullptr, {}}},
                     wechat});
  }
  // The older call-history packager writes records from texts the reader
  // never fills: only the drivers' form carries calls.
  cases.push_back(
      {"PackageCallHistoryData", PackagerForm::kCurrent, single("callhistory_records"),
       OneStore(&kit::PackageCallHistoryStore, "callhistory/CallHistory.sql",
                "DELETE FROM ZCALLRECORD WHERE Z_PK = 4;", "DELETE FROM ZCALLRECORD WHERE Z_PK = 1;")});
  // The history document of the drivers keeps its records under
  // "safari_content"; the older call merges the older form's list.
  cases.push_back(
      {"PackageSafariHisData", PackagerForm::kOlder, single("safari_his_content"),
       OneStore(
           &kit::PackageHistoryStore, "safari_history/History.sql", "DELETE FROM history_items WHERE id = 3;",
           "DELETE FROM history_visits WHERE history_item = 2; DELETE FROM history_items WHERE id = 2;")});
  return cases;
}

TEST(OlderCallsExports, EveryCallMergesOverlappingStoresOneRecordEach) {
  Library sdk;
  ASSERT_NE(nullptr, sdk.handle) << dlerror();
  auto release = reinterpret_cast<FreeFn>(sdk.Find("_Z14FreeSearchDataPc"));
  ASSERT_NE(nullptr, release);
  kit::GlobalsGuard globals;
  kit::PinTimeZoneUtc();
  kit::TempDir temp;
  // The kit packages the documents in this program, so this program's own variable is set here;
  // the loaded library does only the merging.
  s_temp_folder = temp.path();  // contact images

  for (const CallCase& c : CallCases()) {
    const std::string form = c.form == kit::PackagerForm::kCurrent ? "current" : "older";
    SCOPED_TRACE(std::string(c.call) + ", " + form + " form");
    const std::string name = c.call;
    // The merge calls share one parameter list, so only the name and its length vary:
    // PackageSMSData has 14 letters and gives _Z14PackageSMSData followed by the common ending.
    auto package = reinterpret_cast<PackageFn>(sdk.Find(
        ("_Z" + std::to_string(name.size()) + name + "12PackageParamPPcPiPFi18CallbackTypeExtendPKciE")
            .c_str()));
    ASSERT_NE(nullptr, package);
    const kit::PackagedDocument full = c.package(0, c.form);
    const kit::PackagedDocument one = c.package(1, c.form);
    const kit::PackagedDocument two = c.package(2, c.form);
    // An empty sum means that none of the three reported a problem, and a failure prints their
    // texts together.
    ASSERT_EQ("", full.problem + one.problem + two.problem);
    // Guards the test itself: if a deletion matched no row, that side would already be the whole
    // store and the merge would prove nothing.
    ASSERT_NE(full.text, one.text);
    ASSERT_NE(full.text, two.text);
    const Json::Value whole = kit::ParseJson(full.text);
    const char* listKey = c.levels[0].key;
    ASSERT_TRUE(whole[listKey].isArray()) << full.text;

    // The first document is the base of the merge, so each pair runs both ways. A record missing
    // from the base and one missing from the addition take different paths, but the records must
    // come out the same.
    for (const auto& order : {std::vector<const std::string*>{&one.text, &two.text},
                              std::vector<const std::string*>{&two.text, &one.text}}) {
      const char* texts[] = {order[0]->c_str(), order[1]->c_str()};
      const int lengths[] = {static_cast<int>(order[0]->size()), static_cast<int>(order[1]->size())};
      char* out = nullptr;
      int length = 0;
      ASSERT_EQ(0, package(PackageParam{texts, lengths, 2}, &out, &length, nullptr));
      // The text is copied by its length before the library takes its buffer back.
      const Json::Value merged = kit::ParseJson(std::string(out, static_cast<size_t>(length)));
      release(out);
      // Checks the written count and the real list length separately, since either could be right
      // alone.
      EXPECT_EQ(whole[listKey].size(), merged["size"].asUInt());
      EXPECT_EQ(whole[listKey].size(), merged[listKey].size());
      ExpectSameRecords(merged[listKey], whole[listKey], c.levels, 0,
                        order[0] == &one.text ? "first store as base" : "second store as base");
    }
  }
}

}  // namespace
