/*
 * Several scans of the same device data are merged into one document, and these tests check that
 * shared records appear once and that records found in a single scan survive. Stores are built
 * from sample SQL plus small deletions, packaged into document texts, and passed to a package call
 * through CallPackage, which also checks and releases the buffer. A typical test drops different
 * rows from two copies of a store and expects the whole store back. The later tests feed refused
 * input, wrongly typed members and parallel callers to the whole table of calls from AllCalls.
 */
#include "drivers/OlderCallsPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/JsonText.h"
#include "drivers/OlderCallsSearch.h"
#include "filter/NoteFilter.h"
#include "filter/SmsFilter.h"
#include "kit/PackagedDocuments.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

using PackageFn = int (*)(PackageParam, char**, int*, HostCallback);

// The check is not fatal, so after a parse error the caller still gets a value and goes on, with
// the text printed in the failure.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), v)) << text;
  return v;
}

// Runs `call` on the texts; on success `merged` holds the parsed result
// and the buffer has been released with FreeSearchData.
int CallPackage(PackageFn call, const std::vector<std::string>& texts, Json::Value* merged = nullptr) {
  // The pointers refer into texts, which must not change until the call returns. Lengths are
  // passed separately, so a text with a NUL inside reaches the call whole.
  std::vector<const char*> pointers;
  std::vector<int> lengths;
  for (const std::string& t : texts) {
    pointers.push_back(t.data());
    lengths.push_back(static_cast<int>(t.size()));
  }
  // Starts as null so that a failed call can be seen to have left it alone.
  char* out = nullptr;
  int length = 0;
  const int rc = call(PackageParam{pointers.data(), lengths.data(), static_cast<int>(texts.size())}, &out,
                      &length, nullptr);
  if (rc == 0) {
    EXPECT_NE(nullptr, out);
    // Parsed by length, without relying on a terminating NUL, and copied before the buffer is
    // released below.
    if (merged != nullptr) *merged = Parse(std::string(out, static_cast<size_t>(length)));
  } else {
    EXPECT_EQ(nullptr, out);
  }
  // Runs after failed calls too, where the pointer is still null.
  FreeSearchData(out);
  return rc;
}

// For tests that expect success. If the call fails, the result is a null value and the later
// comparisons fail as well.
Json::Value Merge(PackageFn call, const std::vector<std::string>& texts) {
  Json::Value merged;
  EXPECT_EQ(0, CallPackage(call, texts, &merged));
  return merged;
}

// The text of a packaged document; a store that did not read fails the test.
std::string Text(const kit::PackagedDocument& document) {
  EXPECT_EQ("", document.problem);
  return document.text;
}

// The extra SQL runs after the sample script, so it can change or delete the sample's rows. A flag
// of 1 gives a document that cannot become the base; TheFirstDocumentThatExistsIsTheBase relies on
// that.
std::string Sms(const std::string& extraSql, int flag = 0,
                kit::PackagerForm form = kit::PackagerForm::kCurrent) {
  return Text(kit::PackageSmsStore(kit::ReadSample("sms/sms.sql") + extraSql, form, flag));
}

// The sample store's document with `deletedText` merged in by the
// Messages merge filter, as the driver sends it.
std::string SmsWithDeleted(const std::string& deletedText) {
  Json::Value document = kit::ParseJson(Sms(""));
  Json::Value deleted = kit::ParseJson(deletedText);
  // The filter changes document in place, so the text is made from it afterwards.
  EXPECT_EQ(0, FilterSMSData(document, deleted));
  return JsonToString(document);
}

// Each conversation by its chat identifier with the guids of its messages,
// sorted; an identifier met twice is listed twice.
std::multimap<std::string, std::vector<std::string>> Conversations(const Json::Value& document) {
  // A multimap keeps a second conversation with the same identifier visible. With a plain map a
  // failed merge of two conversations would go unnoticed.
  std::multimap<std::string, std::vector<std::string>> conversations;
  for (const Json::Value& conversation : document["SMS_content"]) {
    std::vector<std::string> guids;
    for (const Json::Value& message : conversation["content"]) guids.push_back(message["guid"].asString());
    // The order of messages in a conversation is not what these tests are about, so it is removed
    // before comparing.
    std::sort(guids.begin(), guids.end());
    conversations.emplace(conversation["chat_identifier"].asString(), guids);
  }
  return conversations;
}

// The result refers into document, so the document must be a named value that outlives its use,
// not a temporary.
const Json::Value& ConversationOf(const Json::Value& document, const std::string& identifier) {
  for (const Json::Value& conversation : document["SMS_content"]) {
    if (conversation["chat_identifier"] == identifier) return conversation;
  }
  // Static, so that the reference returned after a failure stays valid and the caller can loop
  // over nothing.
  static const Json::Value kNone;
  ADD_FAILURE() << "no conversation " << identifier;
  return kNone;
}

// The constants are numbered like the message rows of the sample store: deleting row 2 with
// DropMessages takes kGuid2 out of a document.
const char kGuid1[] = "6A1B2C3D-0001-4E5F-8A9B-0C1D2E3F4A01";
const char kGuid2[] = "6A1B2C3D-0002-4E5F-8A9B-0C1D2E3F4A02";
const char kGuid3[] = "6A1B2C3D-0003-4E5F-8A9B-0C1D2E3F4A03";
const char kGuid4[] = "6A1B2C3D-0004-4E5F-8A9B-0C1D2E3F4A04";
const char kGuid5[] = "6A1B2C3D-0005-4E5F-8A9B-0C1D2E3F4A05";
const char kGuid6[] = "6A1B2C3D-0006-4E5F-8A9B-0C1D2E3F4A06";

// Takes a comma-separated list that is pasted into three statements. The join rows go as well, so
// that none points to a deleted message. The chat rows stay, and a chat can therefore end up
// without messages.
std::string DropMessages(const std::string& rowIds) {
  return "DELETE FROM message WHERE ROWID IN (" + rowIds +
         "); DELETE FROM chat_message_join WHERE message_id IN (" + rowIds +
         "); DELETE FROM message_attachment_join WHERE message_id IN (" + rowIds + ");\n";
}

// As members are destroyed in reverse order, the temporary folder goes first and globals_ last.
class OlderPackageStores : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // Packaging uses this process-wide folder, so it has to point into the test's own directory
    // before a store is packaged.
    s_temp_folder = temp_.path();  // contact images
  }
  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

TEST_F(OlderPackageStores, MessagesMergeConversationsByChatIdentifierAndMessagesByGuid) {
  // The sample store's conversations: +12125550123 (M1, M2 with one
  // attachment), the group chat640213587 (M3, M4 listed once per each of
  // its two attachments), ada@example.com (M5) and +14155550142 (M6, in no
  // chat). The issue's case: every conversation counted as one.
  for (kit::PackagerForm form : {kit::PackagerForm::kCurrent, kit::PackagerForm::kOlder}) {
    SCOPED_TRACE(form == kit::PackagerForm::kCurrent ? "current form" : "older form");
    // The first document lacks M2 and M4, the second M1 and M6. Neither is complete, but together
    // they hold the six messages.
    const std::string first = Sms(DropMessages("2, 4"), 0, form);
    const std::string second = Sms(DropMessages("1, 6"), 0, form);
    const Json::Value merged = Merge(&PackageSMSData, {first, second});
    // kGuid4 is expected twice: M4 has one record per attachment and both are in the second
    // document alone. M3 and M5 are in both documents and appear once.
    const std::multimap<std::string, std::vector<std::string>> expected = {
        {"+12125550123", {kGuid1, kGuid2}},
        {"+14155550142", {kGuid6}},
        {"ada@example.com", {kGuid5}},
        {"chat640213587", {kGuid3, kGuid4, kGuid4}}};
    EXPECT_EQ(expected, Conversations(merged));
    // The count is that of the merged conversations, not the sum of the two documents' sizes.
    EXPECT_EQ(4, merged["size"].asInt());
    // Each copy of the message with two attachments stays, once.
    std::set<std::string> attachments;
    for (const Json::Value& message : ConversationOf(merged, "chat640213587")["content"]) {
      if (message["guid"] == kGuid4) attachments.insert(message["transfer_name"].asString());
    }
    // The two copies of M4 share a guid and differ in transfer_name. A set of both names proves
    // that the copies are not one record listed twice.
    EXPECT_EQ((std::set<std::string>{"IMG_0412.HEIC", "IMG_0413.MOV"}), attachments);
  }
}

TEST_F(OlderPackageStores, EachAttachmentRecordOfAMessageStays) {
  // M4 has two attachments (IMG_0412.HEIC, IMG_0413.MOV): each store has
  // lost the other one, so each document lists M4 once.
  for (kit::PackagerForm form : {kit::PackagerForm::kCurrent, kit::PackagerForm::kOlder}) {
    SCOPED_TRACE(form == kit::PackagerForm::kCurrent ? "current form" : "older form");
    // Each document now has a single M4 record, with the same guid but another attachment. A merge
    // by guid alone would take them for one message and lose an attachment.
    const std::string first = Sms("DELETE FROM message_attachment_join WHERE attachment_id = 2;", 0, form);
    const std::string second = Sms("DELETE FROM message_attachment_join WHERE attachment_id = 3;", 0, form);
    // Both orders are tried, because the attachment missing from the base has to be added
    // whichever document comes first.
    for (const auto& texts : {std::vector<std::string>{first, second}, std::vector<std::string>{second, first}}) {
      const Json::Value merged = Merge(&PackageSMSData, texts);
      // A multiset, so that an attachment listed twice would fail as well as one that is missing.
      std::multiset<std::string> attachments;
      for (const Json::Value& message : ConversationOf(merged, "chat640213587")["content"]) {
        if (message["guid"] == kGuid4) attachments.insert(message["transfer_name"].asString());
      }
      EXPECT_EQ((std::multiset<std::string>{"IMG_0412.HEIC", "IMG_0413.MOV"}), attachments);
    }
  }
}

TEST_F(OlderPackageStores, ConversationsOfOneIdentifierInOneDocumentBecomeOne) {
  // An iMessage twin of the SMS chat with +12125550123 and a message of that
  // handle in no chat: three conversations of one identifier in each store.
  const std::string twins =
      "INSERT INTO handle (ROWID, id, country, service) VALUES (5, '+12125550123', 'us', 'iMessage');"
      "INSERT INTO chat (ROWID, guid, style, chat_identifier, service_name, room_name, display_name) VALUES"
      " (4, 'iMessage;-;+12125550123', 45, '+12125550123', 'iMessage', NULL, '');"
      "INSERT INTO chat_handle_join VALUES (4, 5);"
      "INSERT INTO message (ROWID, guid, text, handle_id, service, date) VALUES"
      " (7, 'M7-TWIN', 'Over iMessage now', 5, 'iMessage', 631500000000000000),"
      " (8, 'M8-LOOSE', 'In no chat', 1, 'SMS', 631600000000000000);"
      "INSERT INTO chat_message_join (chat_id, message_id) VALUES (4, 7);\n";
  // The first document lacks M1 and the second M8. The three conversations with +12125550123 have
  // to be joined inside a document as well as across the two.
  const Json::Value merged =
      Merge(&PackageSMSData, {Sms(twins + DropMessages("1")), Sms(twins + DropMessages("8"))});
  // The SMS messages, the iMessage one and the loose one end up in a single conversation, so the
  // service does not keep conversations apart.
  const std::multimap<std::string, std::vector<std::string>> expected = {
      {"+12125550123", {kGuid1, kGuid2, "M7-TWIN", "M8-LOOSE"}},
      {"+14155550142", {kGuid6}},
      {"ada@example.com", {kGuid5}},
      {"chat640213587", {kGuid3, kGuid4, kGuid4}}};
  EXPECT_EQ(expected, Conversations(merged));
  EXPECT_EQ(4, merged["size"].asInt());
}

TEST_F(OlderPackageStores, MessagesOfEveryLaterDocumentAreMerged) {
  // The first document has chat +12125550123 without messages, the second
  // only M2 of it, the third only M1.
  const Json::Value merged =
      Merge(&PackageSMSData, {Sms(DropMessages("1, 2")), Sms(DropMessages("1")), Sms(DropMessages("2"))});
  // The base has the chat, but empty. M2 comes from the second document and M1 from the third, so
  // a merge that stopped after the second would miss M1.
  EXPECT_EQ((std::vector<std::string>{kGuid1, kGuid2}), Conversations(merged).find("+12125550123")->second);
  EXPECT_EQ(4, merged["size"].asInt());
}

TEST_F(OlderPackageStores, ConversationsWithoutIdentifierAreToldApartByMembers) {
  // Deleted messages outside any room become conversations without an
  // identifier, one per sender handle.
  const std::string first = SmsWithDeleted(R"([
    {"uuid": "D1", "handle_id": 7, "utf_PhoneNumber": "+15550001", "utf_conTent": "one"},
    {"uuid": "D2", "handle_id": 8, "utf_PhoneNumber": "+15550002", "utf_conTent": "two"}])");
  // D2 is in both documents. D3 has the sender of D1, so it belongs in that sender's conversation
  // although the first document does not know the message.
  const std::string second = SmsWithDeleted(R"([
    {"uuid": "D2", "handle_id": 8, "utf_PhoneNumber": "+15550002", "utf_conTent": "two"},
    {"uuid": "D3", "handle_id": 7, "utf_PhoneNumber": "+15550001", "utf_conTent": "three"}])");
  const Json::Value merged = Merge(&PackageSMSData, {first, second});
  std::map<std::string, std::vector<std::string>> unnamed;
  for (const Json::Value& conversation : merged["SMS_content"]) {
    if (!conversation["chat_identifier"].asString().empty()) continue;
    // Grouping by the first member's number joins conversations of the same sender here, so the
    // count checked at the end is what shows that the merge itself joined them.
    std::vector<std::string>& guids = unnamed[conversation["members"][0]["phone_number"].asString()];
    for (const Json::Value& message : conversation["content"]) guids.push_back(message["guid"].asString());
  }
  EXPECT_EQ(
      (std::map<std::string, std::vector<std::string>>{{"+15550001", {"D1", "D3"}}, {"+15550002", {"D2"}}}),
      unnamed);
  // The four conversations of the sample plus one for each of the two senders.
  EXPECT_EQ(6, merged["size"].asInt());
}

TEST_F(OlderPackageStores, DeletedMessagesWithoutGuidStayApart) {
  // Deleted messages recovered without their uuid, filed under an existing
  // chat: each document holds another one.
  const std::string first = SmsWithDeleted(R"([
    {"cache_roomnames": "chat640213587", "utf_conTent": "first lost line", "utf_Time": "01-02-2020 10:00:00"}])");
  const std::string second = SmsWithDeleted(R"([
    {"cache_roomnames": "chat640213587", "utf_conTent": "second lost line", "utf_Time": "01-02-2020 10:05:00"},
    {"cache_roomnames": "chat640213587", "utf_conTent": "first lost line", "utf_Time": "01-02-2020 10:00:00"}])");
  // "first lost line" is in both documents with the same time and must come out once, while the
  // second line must not be taken for the first just because both guids are empty. Either order
  // has to give the same set.
  for (const auto& texts : {std::vector<std::string>{first, second}, std::vector<std::string>{second, first}}) {
    const Json::Value merged = Merge(&PackageSMSData, texts);
    std::multiset<std::string> lost;
    for (const Json::Value& message : ConversationOf(merged, "chat640213587")["content"]) {
      if (message["guid"].asString().empty()) lost.insert(message["text"].asString());
    }
    EXPECT_EQ((std::multiset<std::string>{"first lost line", "second lost line"}), lost);
    // The lost lines were filed under an existing room, so no conversation is added to the
    // sample's four.
    EXPECT_EQ(4, merged["size"].asInt());
  }
}

TEST_F(OlderPackageStores, TheFirstDocumentThatExistsIsTheBase) {
  // Only the display name differs between the two documents, so the name in the result tells which
  // of them was the base.
  const std::string renamed = "UPDATE chat SET display_name = 'Old name' WHERE ROWID = 2;\n";
  // The flag of 1 rules out the first document, so the second is the base and its name 'Bletchley'
  // stays, although the renamed record comes earlier in the input.
  Json::Value merged = Merge(&PackageSMSData, {Sms(renamed, 1), Sms("")});
  EXPECT_TRUE(merged["is_exist"].asBool());
  EXPECT_EQ("Bletchley", ConversationOf(merged, "chat640213587")["display_name"].asString());

  // "is_exist" as JsonCpp's asBool reads it: a number other than 0 is true.
  struct Case {
    Json::Value exist;
    int rc;
    const char* name;  // the base's group name
  };
  // With rc 0, "Old name" means the first document was accepted as the base and "Bletchley" that
  // it was passed over for the second. With rc 9 nothing is merged, so there is no name to check.
  const Case cases[] = {{1, 0, "Old name"},
                        {-2, 0, "Old name"},
                        {0.5, 0, "Old name"},
                        {0, 0, "Bletchley"},
                        {Json::Value(), 0, "Bletchley"},
                        {"true", 9, ""},
                        {Json::Value(Json::arrayValue), 9, ""},
                        {Json::Value(Json::objectValue), 9, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(JsonToString(c.exist));
    Json::Value first = kit::ParseJson(Sms(renamed, 1));
    Json::Value second = kit::ParseJson(Sms(""));
    first["is_exist"] = c.exist;
    // For the refused values the second document gets the same one, otherwise it would serve as
    // the base and the call would succeed.
    if (c.rc != 0) second["is_exist"] = c.exist;
    EXPECT_EQ(c.rc, CallPackage(&PackageSMSData, {JsonToString(first), JsonToString(second)}, &merged));
    if (c.rc == 0) {
      EXPECT_EQ(c.name, ConversationOf(merged, "chat640213587")["display_name"].asString());
    }
  }
}

TEST_F(OlderPackageStores, NotesMergeByIdWithinTheirAccount) {
  // The sample notes 10, 11 and 12 of the account "iCloud"; a second store
  // holds the same ids under another account.
  const std::string sample = kit::ReadSample("notes/NoteStore.sql");
  // Changes the account row and leaves the notes alone, so ids 10, 11 and 12 occur again under
  // another account name.
  const std::string local =
      "UPDATE ZICCLOUDSYNCINGOBJECT SET ZNAME = 'On My iPhone', ZIDENTIFIER = 'LOCAL' WHERE Z_PK = 1;";
  auto notes = [](const std::string& sql) {
    return Text(kit::PackageNoteStore(sql, kit::PackagerForm::kCurrent));
  };
  // The first document lacks note 11 and the second note 12, both under "iCloud"; the third has
  // the three notes under "On My iPhone". The merge has to bring the iCloud pair together and keep
  // the third document apart.
  const Json::Value merged = Merge(
      &PackageNoteData, {notes(sample + "DELETE FROM ZICNOTEDATA WHERE ZNOTE = 11;"),
                         notes(sample + "DELETE FROM ZICNOTEDATA WHERE ZNOTE = 12;"), notes(sample + local)});
  // Account, id and title form one key, so a note that was merged into the wrong account shows up
  // as a missing and a surplus entry.
  std::multiset<std::string> keys;
  for (const Json::Value& note : merged["notes"]) {
    keys.insert(note["account"].asString() + " " + note["id"].asString() + " " + note["title"].asString());
  }
  EXPECT_EQ((std::multiset<std::string>{"On My iPhone 10 Groceries", "On My iPhone 11 Old idea",
                                        "On My iPhone 12 Trip to Lisbon", "iCloud 10 Groceries",
                                        "iCloud 11 Old idea", "iCloud 12 Trip to Lisbon"}),
            keys);
  // Three notes in each of two accounts. A merge by id alone would give 3.
  EXPECT_EQ(6, merged["size"].asInt());
  // Each note keeps the content of its own store (attachment paths name
  // the account); merged content comes in whole-value order.
  auto ordered = [](Json::Value note) {
    // Works on a copy of the note and sorts its content rows, so that two notes with the same rows
    // in another order compare equal.
    std::vector<Json::Value> content(note["content"].begin(), note["content"].end());
    std::sort(content.begin(), content.end());
    note["content"] = Json::Value(Json::arrayValue);
    for (const Json::Value& row : content) note["content"].append(row);
    return note;
  };
  const Json::Value icloud = kit::ParseJson(notes(sample));
  const Json::Value onPhone = kit::ParseJson(notes(sample + local));
  // Merged notes are compared with those of the two unreduced stores. That a note with the id
  // exists there is already settled by the key check above.
  for (const Json::Value& note : merged["notes"]) {
    SCOPED_TRACE(note["account"].asString() + " " + note["id"].asString());
    const Json::Value& own = note["account"] == "iCloud" ? icloud : onPhone;
    for (const Json::Value& other : own["notes"]) {
      if (other["id"] == note["id"]) {
        EXPECT_EQ(ordered(other), ordered(note));
      }
    }
  }
}

// Deleted notes, as the notes merge appends them, carry no id and no
// account: each is a note of its own, in one document and across several.
TEST_F(OlderPackageStores, DeletedNotesWithoutIdStayApart) {
  // Takes the deleted notes as a JSON array and merges them into the sample document, so "[]"
  // gives the live notes alone.
  auto withDeleted = [](const std::string& deletedJson) {
    Json::Value document = kit::ParseJson(Text(kit::PackageNoteStore(kit::ReadSample("notes/NoteStore.sql"),
                                                                      kit::PackagerForm::kCurrent)));
    Json::Value deleted = kit::ParseJson(deletedJson);
    EXPECT_EQ(0, FilterNoteData(document, deleted));
    return JsonToString(document);
  };
  const std::string draft =
      R"({"row_id": "", "utf_Title": "Draft", "utf_Snippet": "first lines", "time": "01-02-2020 10:00:00",)"
      R"( "NoteContents": [{"row_id": "", "type": "1", "utf_Contents": "first lines of the draft"}]})";
  const std::string letter =
      R"({"row_id": "", "utf_Title": "Letter", "utf_Snippet": "Dear Sam", "time": "03-04-2020 11:00:00",)"
      R"( "NoteContents": [{"row_id": "", "type": "1", "utf_Contents": "Dear Sam, thank you"}]})";
  const std::string list =
      R"({"row_id": "", "utf_Title": "List", "utf_Snippet": "eggs", "time": "05-06-2020 12:00:00"})";
  // Counted, not written as a number, so the test does not depend on how many notes the sample
  // holds.
  const Json::ArrayIndex live = kit::ParseJson(withDeleted("[]"))["notes"].size();
  const std::string one = withDeleted("[" + draft + "," + letter + "]");
  const std::string two = withDeleted("[" + letter + "," + list + "]");
  // Each note without an id: its title and the texts of its content.
  auto deletedNotes = [](const Json::Value& document) {
    std::multiset<std::string> notes;
    for (const Json::Value& note : document["notes"]) {
      // A live note has an "id" member and a deleted one lacks it altogether, which is the one
      // mark that tells them apart here.
      if (note.isMember("id")) continue;
      std::string text = note["title"].asString() + ":";
      for (const Json::Value& row : note["content"]) text += " " + row["content_data"].asString();
      notes.insert(text);
    }
    return notes;
  };
  const std::multiset<std::string> draftAndLetter{"Draft: first lines of the draft", "Letter: Dear Sam, thank you"};
  // Identical deleted notes count as one: {one, one} still gives two notes, not four, and the
  // letter shared by "one" and "two" appears once, making three in the last case.
  const struct {
    const char* what;
    std::vector<std::string> texts;
    std::multiset<std::string> want;
  } cases[] = {
      {"one document", {one}, draftAndLetter},
      {"the same document twice", {one, one}, draftAndLetter},
      {"two documents", {one, two}, {"Draft: first lines of the draft", "Letter: Dear Sam, thank you", "List:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json::Value merged = Merge(&PackageNoteData, c.texts);
    EXPECT_EQ(c.want, deletedNotes(merged));
    // Taking the deleted notes off the total has to leave the live ones, so merging has neither
    // lost nor doubled any of them.
    EXPECT_EQ(live, merged["notes"].size() - deletedNotes(merged).size());
    EXPECT_EQ(merged["notes"].size(), merged["size"].asUInt());
  }
}

TEST_F(OlderPackageStores, WhatsAppMessagesOfOneSecondStayTwo) {
  // A second message of the sample's first second in the chat with Alice.
  const std::string sql =
      kit::ReadSample("whatsapp/ChatStorage.sql") +
      "INSERT INTO ZWAMESSAGE (Z_PK, Z_ENT, Z_OPT, ZMESSAGETYPE, ZCHATSESSION, ZMESSAGEDATE, "
      "ZSENTDATE, ZFROMJID, ZPUSHNAME, ZSTANZAID, ZTEXT) VALUES (13, 8, 3, 0, 1, 699400000, "
      "699400000, '447700900123@s.whatsapp.net', 'Alice', '3EB0B1', 'Or Sunday?');\n";
  // The contacts script is the same for both documents, so the chat store is their one difference.
  auto whatsapp = [](const std::string& chat) {
    return Text(kit::PackageWhatsAppStore(chat, kit::ReadSample("whatsapp/ContactsV2.sql"),
                                          kit::PackagerForm::kCurrent));
  };
  // Message 1 is missing from the first document and message 2 from the second, while message 13
  // is in both. Message 1 has the same second as 13, so a merge by time alone would drop it.
  const Json::Value merged =
      Merge(&PackageWhatsappData, {whatsapp(sql + "DELETE FROM ZWAMESSAGE WHERE Z_PK = 1;"),
                                   whatsapp(sql + "DELETE FROM ZWAMESSAGE WHERE Z_PK = 2;")});
  // Every message of each chat once, under its chat.
  auto stanzas = [](const Json::Value& document) {
    // Chats are keyed by contact_id, and a multiset of ZSTANZAID per chat shows messages that are
    // missing, doubled or filed under another chat.
    std::map<std::string, std::multiset<std::string>> chats;
    for (const Json::Value& session : document["whatsapp_chatsessions"]) {
      std::multiset<std::string>& messages = chats[session["contact_id"].asString()];
      for (const Json::Value& message : session["messages"]) messages.insert(message["ZSTANZAID"].asString());
    }
    return chats;
  };
  // The expectation is the undamaged store itself, packaged once without a merge.
  EXPECT_EQ(stanzas(kit::ParseJson(whatsapp(sql))), stanzas(merged));
  EXPECT_EQ(2, merged["size"].asInt());
}

TEST_F(OlderPackageStores, WeChatSessionsAndMessagesUnionTheBaseCountsStay) {
  // Adds one deletion to the account's session script and one to its chat script; an empty string
  // leaves that part whole.
  auto wechat = [](const std::string& sessionDrop, const std::string& chatDrop) {
    kit::WeChatAccountSql account = kit::SampleWeChatAccount();
    account.sessionSql += sessionDrop;
    account.chatSql += chatDrop;
    return Text(kit::PackageWeChatStore(account, kit::PackagerForm::kCurrent));
  };
  // The first document lacks the session 'wxid_owner_sample' and the second two messages of a chat
  // table. What one has lost the other still has.
  const Json::Value merged =
      Merge(&PackageWeChatData,
            {wechat("DELETE FROM SessionAbstract WHERE UsrName = 'wxid_owner_sample';", ""),
             wechat("", "DELETE FROM Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90 WHERE MesLocalID IN (1, 2);")});
  ASSERT_EQ(1, merged["size"].asInt());
  const Json::Value& user = merged["wechat_users"][0];
  // The list below has three sessions while this count says 2: "size" at the top is recomputed,
  // but counts nested in a record are copied from the base.
  EXPECT_EQ(2, user["session_size"].asInt()) << "counts inside a record stay the base's";
  // Maps a session id to its number of content rows, so one comparison covers both the sessions
  // and how full they are.
  std::map<std::string, Json::ArrayIndex> sessions;
  for (const Json::Value& session : user["sessions"])
    sessions[session["id"].asString()] = session["content"].size();
  EXPECT_EQ((std::map<std::string, Json::ArrayIndex>{
                {"20210101@chatroom", 5}, {"wxid_ann", 12}, {"wxid_owner_sample", 1}}),
            sessions);
}

// The extra SQL goes to the address book, and the image store stays as in the sample. The flag
// works as it does for Sms: 1 gives a document that cannot become the base.
std::string Contacts(const std::string& extraSql, int flag = 0,
                     kit::PackagerForm form = kit::PackagerForm::kCurrent) {
  return Text(kit::PackageContactStore(kit::ReadSample("contacts/AddressBook.sql") + extraSql,
                                       kit::ReadSample("contacts/AddressBookImages.sql"), form, flag));
}

// The person's list values go too, so no value row is left pointing to a person who is gone.
std::string DropPerson(int rowId) {
  return "DELETE FROM ABPerson WHERE ROWID = " + std::to_string(rowId) +
         "; DELETE FROM ABMultiValue WHERE record_id = " + std::to_string(rowId) + ";\n";
}

// "first last (job title)" of each contact, sorted.
std::vector<std::string> People(const Json::Value& document) {
  // Reads both document forms. One has a single "name" that includes the middle name; the other
  // has "first" and "last", so the middle name does not appear.
  std::vector<std::string> people;
  for (const Json::Value& contact : document["contacts_info"]) {
    const std::string name = contact.isMember("name")
                                 ? contact["name"].asString()
                                 : contact["first"].asString() + " " + contact["last"].asString();
    people.push_back(name + " (" + contact["job_title"].asString() + ")");
  }
  std::sort(people.begin(), people.end());
  return people;
}

TEST_F(OlderPackageStores, ContactsMergeByNamesOrganisationAndListValues) {
  // A second Alan Turing with the same names, numbers and IM name, in
  // another account: a look-alike of one store is kept in both forms.
  const std::string lookAlike =
      "INSERT INTO ABPerson (ROWID, First, Last, Middle, Organization, JobTitle) VALUES"
      " (4, 'Alan', 'Turing', 'Mathison', 'Bletchley Park', 'Codebreaker');"
      "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES"
      " (13, 4, 3, 0, 4, '+44 7700 900123'), (14, 4, 3, 0, 3, '+44 20 7946 0958'), (15, 4, 13, 0, 3, NULL);"
      "INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES (15, 6, 'aturing'), (15, 7, 'Jabber');\n";
  for (kit::PackagerForm form : {kit::PackagerForm::kCurrent, kit::PackagerForm::kOlder}) {
    SCOPED_TRACE(form == kit::PackagerForm::kCurrent ? "current form" : "older form");
    const std::string name = form == kit::PackagerForm::kCurrent ? "" : " Mathison";
    // The first document lacks person 3 and the second person 1, while both Alan Turings are in
    // both documents.
    const Json::Value merged = Merge(&PackageContactData, {Contacts(lookAlike + DropPerson(3), 0, form),
                                                           Contacts(lookAlike + DropPerson(1), 0, form)});
    // Two Turings are expected: four would mean the documents' pairs were not matched, and one
    // that the two look-alikes of a single store were folded together.
    const std::vector<std::string> expected =
        form == kit::PackagerForm::kCurrent
            ? std::vector<std::string>{"Ada Lovelace (Countess)", "Alan Turing (Codebreaker)",
                                       "Alan Turing (Cryptanalyst)", "Grace Hopper (Rear Admiral)"}
            : std::vector<std::string>{"Ada King Lovelace (Countess)", "Alan Mathison Turing (Codebreaker)",
                                       "Alan Mathison Turing (Cryptanalyst)",
                                       "Grace Brewster Hopper (Rear Admiral)"};
    EXPECT_EQ(expected, People(merged));
    EXPECT_EQ(4, merged["size"].asInt());
  }

  // A contact whose values changed between two scans is another contact.
  const Json::Value merged =
      Merge(&PackageContactData,
            {Contacts(""), Contacts("UPDATE ABMultiValue SET value = '(415) 555-0199' WHERE UID = 9;")});
  // Three people, one of them counted twice: the changed number makes the second document's record
  // differ from the base's, so both stay.
  EXPECT_EQ(4, merged["size"].asInt());
}

TEST_F(OlderPackageStores, AContactTheBaseLacksComesFromTheLowestOtherDocument) {
  // Persons 1 and 3 are missing from the base and present in both other documents. Those two have
  // flag 1, so the middle document is the base.
  const std::string low = Contacts(DropPerson(2), 1);
  const std::string base = Contacts(DropPerson(1) + DropPerson(3));
  const std::string high = Contacts("UPDATE ABPerson SET JobTitle = 'Analyst' WHERE ROWID = 1;", 1);
  // "low" and "high" both offer person 1 and differ in the job title. The title plays no part in
  // the comparison, so one record results, and the expected list has no 'Analyst': it came from
  // "low".
  const Json::Value merged = Merge(&PackageContactData, {low, base, high});
  EXPECT_EQ((std::vector<std::string>{"Ada Lovelace (Countess)", "Alan Turing (Cryptanalyst)",
                                      "Grace Hopper (Rear Admiral)"}),
            People(merged));
}

TEST_F(OlderPackageStores, SingleLevelListsAreTheSortedUnionOneRecordPerValue) {
  // Two identical bookmark documents: the first's records once each, in
  // whole-value order.
  const std::string bookmarks =
      Text(kit::PackageBookmarkStore(kit::ReadSample("safari/Bookmarks.sql"), kit::PackagerForm::kCurrent));
  // The same document twice is the plainest case of full overlap: eight records go in and four
  // come out.
  Json::Value merged = Merge(&PackageSafariData, {bookmarks, bookmarks});
  std::vector<Json::Value> sorted;
  const Json::Value document = kit::ParseJson(bookmarks);
  for (const Json::Value& record : document["safari_content"]) sorted.push_back(record);
  std::sort(sorted.begin(), sorted.end());
  // Fatal checks, because the loop after them indexes four entries on both sides.
  ASSERT_EQ(4u, sorted.size());
  ASSERT_EQ(4u, merged["safari_content"].size());
  for (Json::ArrayIndex i = 0; i < 4; ++i) EXPECT_EQ(sorted[i], merged["safari_content"][i]);
  EXPECT_EQ(4, merged["size"].asInt());

  // The older search calls' empty documents: the list stays null, "size" 0.
  struct Case {
    PackageFn call;
    const char* key;
  };
  // These calls take lists of different kinds and need the key each document uses, which is also
  // where the merged list is looked up.
  const Case lists[] = {{&PackageCallHistoryData, "callhistory_records"},
                        {&PackageSafariHisData, "safari_his_content"},
                        {&PackageCalendarData, "calendar_content"},
                        {&PackageReminderData, "reminder_content"},
                        {&PackageContactData, "contacts_info"}};
  for (const Case& c : lists) {
    SCOPED_TRACE(c.key);
    // A null list in place of an empty array. The base is found through "is_exist", so the call
    // succeeds even though there is nothing to merge.
    const std::string empty = std::string(R"({"size": 0, "is_exist": true, ")") + c.key + R"(": null})";
    merged = Merge(c.call, {empty, empty});
    EXPECT_TRUE(merged[c.key].isNull());
    EXPECT_EQ(0, merged["size"].asInt());
  }
}

// Built on first use and then shared. The order matters: HostileMembersNeverThrow pairs these
// entries by index with its array of keys, so a call added or moved here has to be added or moved
// there.
const std::vector<std::pair<const char*, PackageFn>>& AllCalls() {
  static const std::vector<std::pair<const char*, PackageFn>> calls = {
      {"PackageWhatsappData", &PackageWhatsappData}, {"PackageSMSData", &PackageSMSData},
      {"PackageNoteData", &PackageNoteData},         {"PackageWeChatData", &PackageWeChatData},
      {"PackageContactData", &PackageContactData},   {"PackageCallHistoryData", &PackageCallHistoryData},
      {"PackageSafariData", &PackageSafariData},     {"PackageSafariHisData", &PackageSafariHisData},
      {"PackageCalendarData", &PackageCalendarData}, {"PackageReminderData", &PackageReminderData},
  };
  return calls;
}

TEST(OlderPackage, RefusedInputsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    int rc;
  };
  // Three codes are told apart: 9 when no document can be the base, 8 when a text is not a JSON
  // object, and 10 for a NUL inside. In "not JSON" the first document is a valid base, so one bad
  // text refuses the whole call. The last text has 18 characters plus the NUL; without the length
  // 19 the string would end before it.
  const Case cases[] = {
      {"no documents", {}, 9},
      {"no document exists", {R"({"is_exist": false})", R"({"size": 0})"}, 9},
      {"is_exist as text", {R"({"is_exist": "true"})"}, 9},
      {"is_exist 0", {R"({"is_exist": 0})", R"({"is_exist": 0.0})"}, 9},
      {"is_exist as object", {R"({"is_exist": {"a": 1}})"}, 9},
      {"is_exist as array", {R"({"is_exist": [true]})"}, 9},
      {"not JSON", {R"({"is_exist": true})", "{not json"}, 8},
      {"an array", {"[1, 2]"}, 8},
      {"a text", {R"("is_exist")"}, 8},
      {"null", {"null"}, 8},
      {"a NUL inside", {std::string("{\"is_exist\": true}\0", 19)}, 10},
  };
  // Refusal does not depend on the kind of data, so the same table has to hold for the whole list
  // of calls. CallPackage checks that no buffer was handed out.
  for (const auto& call : AllCalls()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(call.first) + ": " + c.what);
      EXPECT_EQ(c.rc, CallPackage(call.second, c.texts));
    }
  }
}

TEST(OlderPackage, NullTextsAre10) {
  const char* texts[] = {nullptr};
  const int lengths[] = {4};
  for (const auto& call : AllCalls()) {
    SCOPED_TRACE(call.first);
    char sentinel = 0;
    // The outputs start with recognisable values, not null and 0, so the test can see that a
    // refused call leaves them alone. CallPackage starts from null and cannot show that.
    char* out = &sentinel;
    int length = -7;
    // A valid array whose single entry is null; the length of 4 does not matter.
    EXPECT_EQ(10, call.second(PackageParam{texts, lengths, 1}, &out, &length, nullptr));
    // Here the arrays themselves are null although the count says two documents.
    EXPECT_EQ(10, call.second(PackageParam{nullptr, nullptr, 2}, &out, &length, nullptr));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(-7, length);
  }
}

TEST(OlderPackage, NestedCallsLogTheirFailureLines) {
  struct Case {
    PackageFn call;
    const char* name;
    int parseLine;  // 0: not logged
    int noBaseLine;
  };
  // The log texts carry fixed line numbers that differ from call to call. They are part of what is
  // checked, so they have to stay the same when the drivers are edited.
  const Case cases[] = {{&PackageWhatsappData, "PackageWhatsappData", 462, 504},
                        {&PackageSMSData, "PackageSMSData", 757, 799},
                        {&PackageNoteData, "PackageNoteData", 0, 2597},
                        {&PackageWeChatData, "PackageWeChatData", 0, 3025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The block ends this capture before the next one starts, so the lines of the two failures
      // are counted separately.
      kit::LogCapture log;
      EXPECT_EQ(8, CallPackage(c.call, {"[]"}));
      EXPECT_EQ(c.parseLine ? 1u : 0u,
                log.Count(3, "ERROR CODE : 8, at line : " + std::to_string(c.parseLine)));
    }
    kit::LogCapture log;
    EXPECT_EQ(9, CallPackage(c.call, {R"({"is_exist": false})"}));
    // The line break in the pattern ends the number, so that 504 would not match a longer number
    // such as 5041.
    EXPECT_EQ(1u, log.Count(3, "ERROR CODE : 9, at line : " + std::to_string(c.noBaseLine) + "\n"));
    // The order of the lines is checked: begin, error, end. A call that fails must still log its
    // end line.
    EXPECT_LT(log.IndexOf(std::string(c.name) + " Begin:\n"), log.IndexOf("ERROR CODE : 9"));
    EXPECT_GT(log.IndexOf(std::string(c.name) + " End."), log.IndexOf("ERROR CODE : 9"));
  }
}

TEST(OlderPackage, HostileMembersNeverThrow) {
  // Lists that are not arrays, records that are not objects, nested lists
  // that are not arrays, keys of the wrong type: each call still merges.
  const std::string hostile[] = {
      R"({"is_exist": true, "%s": {"not": "a list"}})",
      R"({"is_exist": true, "%s": "text"})",
      R"({"is_exist": true, "%s": [5, "x", null, [1], {"chat_identifier": [], "members": 7, "guid": [],
          "contact_id": {}, "id": 2.5, "account": [1], "wx_id": true, "content": "not a list", "messages": 7,
          "first": 3, "phone_info": "x", "sessions": [{"id": 1, "content": 5}]},
          {"chat_identifier": "", "is_group": "0", "members": [5, {"phone_number": []}, null]},
          {"name": {}, "contact_info": [null, 4, {"phone_number": {}}], "IM_info": {"username": 1}}]})",
      R"({"is_exist": true, "%s": [5, "x", {"chat_identifier": 1, "guid": [], "contact_id": {}, "id": null,
          "wx_id": true, "content": [3, {"guid": 1}, {"guid": 1}], "messages": [{"content": []}, {"ZSTANZAID": 2}],
          "first": "Ada", "email_info": [{"email_address": [1]}], "sessions": [5, {"id": 1, "content": {"a": 1}}]},
          {"chat_identifier": "", "is_group": "0", "members": [{"phone_number": 1, "service": null}]}]})",
  };
  // One key per entry of AllCalls, in the same order, since the loop uses one index for both.
  const char* keys[] = {"whatsapp_chatsessions", "SMS_content",        "notes",
                        "wechat_users",          "contacts_info",      "callhistory_records",
                        "safari_content",        "safari_his_content", "calendar_content",
                        "reminder_content"};
  for (size_t i = 0; i < AllCalls().size(); ++i) {
    SCOPED_TRACE(AllCalls()[i].first);
    std::vector<std::string> texts;
    for (const std::string& h : hostile) {
      std::string t = h;
      // The templates are not format strings. The first "%s" is replaced by the key, so the JSON
      // itself needs no escaping.
      t.replace(t.find("%s"), 2, keys[i]);
      texts.push_back(t);
    }
    Json::Value merged;
    // The first document is the base and its list is an object, the second's is a text. Neither
    // gives records, so what is merged comes from the two later documents.
    ASSERT_EQ(0, CallPackage(AllCalls()[i].second, texts, &merged));
    EXPECT_TRUE(merged[keys[i]].isArray());
    // The count has to match the list even when the records are numbers, texts or null, as a
    // record need not be an object to be kept.
    EXPECT_EQ(merged[keys[i]].size(), merged["size"].asUInt());
    // Both later lists again, then the same records in reverse order.
    ASSERT_EQ(0, CallPackage(AllCalls()[i].second, {texts[3], texts[2], texts[0]}, &merged));
  }
}

TEST(OlderPackage, ParsedDocumentsMergeTheSameWay) {
  kit::PinTimeZoneUtc();
  // Returns a parsed document, as the calls ending in Extend take values and not texts. The
  // argument is SQL appended to the sample.
  auto calls = [](const std::string& drop) {
    return kit::ParseJson(Text(kit::PackageCallHistoryStore(
        kit::ReadSample("callhistory/CallHistory.sql") + drop, kit::PackagerForm::kCurrent)));
  };
  auto bookmarks = [](const std::string& drop) {
    return kit::ParseJson(Text(kit::PackageBookmarkStore(kit::ReadSample("safari/Bookmarks.sql") + drop,
                                                         kit::PackagerForm::kCurrent)));
  };
  std::string out;
  // The first document lacks records 1 and 2 and the second lacks record 4, so the union is the
  // full sample of four.
  ASSERT_EQ(0, PackageCallHistoryDataExtend({calls("DELETE FROM ZCALLRECORD WHERE Z_PK IN (1, 2);"),
                                             calls("DELETE FROM ZCALLRECORD WHERE Z_PK = 4;")},
                                            out, nullptr));
  Json::Value merged = Parse(out);
  const Json::Value whole = calls("");
  // The expectation comes from the complete store, sorted by whole value, which is the order the
  // merge gives to lists without nesting.
  std::vector<Json::Value> all(whole["callhistory_records"].begin(), whole["callhistory_records"].end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(4u, merged["callhistory_records"].size());
  for (Json::ArrayIndex i = 0; i < 4; ++i) EXPECT_EQ(all[i], merged["callhistory_records"][i]);
  EXPECT_EQ(4, merged["size"].asInt());
  ASSERT_EQ(0, PackageSafariDataExtend({bookmarks("DELETE FROM bookmarks WHERE id = 4;"),
                                        bookmarks("DELETE FROM bookmarks WHERE id = 7;")},
                                       out, nullptr));
  EXPECT_EQ(4, Parse(out)["size"].asInt());

  const std::vector<Json::Value> documents = {calls(""), bookmarks("")};
  // A known text in the output shows that none of the three refused calls below writes to it.
  out = "untouched";
  // The second value is an array, not an object, so the call gives 8, the same code as for a text
  // that does not parse into an object.
  EXPECT_EQ(8, PackageSafariDataExtend({documents[0], Json::Value(Json::arrayValue)}, out, nullptr));
  // A text in "is_exist" does not make a base, whatever it says, and an empty list of documents
  // has no base either. Both give 9.
  EXPECT_EQ(9, PackageCallHistoryDataExtend({Parse(R"({"is_exist": "yes"})")}, out, nullptr));
  EXPECT_EQ(9, PackageCallHistoryDataExtend({}, out, nullptr));
  EXPECT_EQ("untouched", out);
}

TEST(OlderPackage, AnyThreadMayCallWithoutAPackage) {
  kit::GlobalsGuard globals;
  // No package: the stop word's pointer is null. The calls do not stop on
  // it, and do not depend on it, whichever thread runs them.
  deal_control = nullptr;
  kit::PinTimeZoneUtc();
  // The store is packaged once, before any thread starts, so the threads share finished texts that
  // they merely read.
  const std::string a = Sms(DropMessages("1, 3"));
  const std::string b = Sms(DropMessages("2, 6"));
  // The single-threaded result is the yardstick for the threads and for the run with the stop word
  // set.
  const Json::Value expected = Merge(&PackageSMSData, {a, b});
  std::vector<std::thread> threads;
  // Sized before the threads start. Each thread writes to its own element and the vector does not
  // grow, so no lock is needed.
  std::vector<Json::Value> results(8);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      // Twenty rounds make the calls of the eight threads likely to overlap. The same output value
      // is overwritten in each round.
      for (int i = 0; i < 20; ++i) CallPackage(&PackageSMSData, {a, b}, &results[t]);
    });
  }
  // The results may be read only after the threads have been joined.
  for (std::thread& t : threads) t.join();
  for (const Json::Value& r : results) EXPECT_EQ(expected, r);

  // A package whose stop word says stop does not end them either.
  PackageStopWord()->word = kDealStop;
  deal_control = PackageStopWord();
  EXPECT_EQ(expected, Merge(&PackageSMSData, {a, b}));
  // The word belongs to the package's own storage and not to the pointer, so it is put back to
  // running for whatever uses it next.
  PackageStopWord()->word = kDealRun;
}

}  // namespace
