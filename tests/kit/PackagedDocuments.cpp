/*
 * Builds temporary stores from SQL text, runs one of the library's readers on them and turns the
 * records into JSON through either of two packagers. Package holds the common path: build the
 * stores, read, then write the text, ending early with `problem` set when a store or the reader
 * fails. Each public function supplies the lambdas for its data type, which share local records by
 * reference: the first fills them and the packaging one turns them into text. Package runs them
 * before it returns, so those references stay valid.
 */
#include "kit/PackagedDocuments.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/JsonText.h"
#include "extract/chat/WeChatDocument.h"
#include "extract/chat/WeChatSessionReader.h"
#include "extract/chat/WhatsAppDocument.h"
#include "extract/chat/WhatsAppReader.h"
#include "extract/system/CalendarDocuments.h"
#include "extract/system/CalendarReader.h"
#include "extract/system/CallHistoryDocument.h"
#include "extract/system/CallHistoryReader.h"
#include "extract/system/ContactDocument.h"
#include "extract/system/ContactReader.h"
#include "extract/system/NoteJson.h"
#include "extract/system/NoteMediaReader.h"
#include "extract/system/NoteReader.h"
#include "extract/system/SafariBookmarkReader.h"
#include "extract/system/SafariHistoryReader.h"
#include "extract/system/SmsDocument.h"
#include "extract/system/SmsReader.h"
#include "kit/TestKit.h"

namespace kit {

namespace {

// The text an older packager wrote into its malloc'ed buffer.
std::string TakeBuffer(char* buffer, int length) {
  // Copies before the free, by length rather than up to a terminator, so zero bytes inside the
  // text survive. A null buffer gives an empty string, and free accepts null.
  std::string text = buffer != nullptr ? std::string(buffer, static_cast<size_t>(length)) : std::string();
  std::free(buffer);
  return text;
}

// Runs `read` on the stores built from `sqls`, then `package` (the current
// form as a document, the older one as text).
template <typename Read, typename Current, typename Older>
PackagedDocument Package(const std::vector<std::string>& sqls, PackagerForm form, Read read, Current current,
                         Older older) {
  PackagedDocument document;
  // Declared outside the loop so that the stores live until the function returns: `handles` only
  // borrows their connections, and the reader and packagers run while they are open. Handles keep
  // the order of `sqls`, which is what gives db[0] and db[1] their meaning in the lambdas.
  std::vector<std::unique_ptr<TempStore>> stores;
  std::vector<sqlite3*> handles;
  for (const std::string& sql : sqls) {
    stores.push_back(std::make_unique<TempStore>(sql));
    if (!stores.back()->error().empty()) {
      // The failing store is already in the vector, so the number counts from one: an error in the
      // second SQL text reads "store 2: ...".
      document.problem = "store " + std::to_string(stores.size()) + ": " + stores.back()->error();
      return document;
    }
    handles.push_back(stores.back()->db());
  }
  const int rc = read(handles);
  // Any nonzero result counts as failure, and no packager then runs on records that may be half
  // filled.
  if (rc != 0) {
    document.problem = "the reader returned " + std::to_string(rc);
    return document;
  }
  if (form == PackagerForm::kCurrent) {
    document.text = JsonToString(current());
  } else {
    // Starting from null and 0 makes a packager that sets neither come out as an empty text, which
    // is reported as a problem below.
    char* buffer = nullptr;
    int length = 0;
    older(&buffer, &length);
    document.text = TakeBuffer(buffer, length);
    if (document.text.empty()) document.problem = "the older packager wrote nothing";
  }
  return document;
}

}  // namespace

// Only the packagers get `flag`, so the records read are the same for both forms and all flags.
// The older form is the overload of the same name that writes through out pointers.
PackagedDocument PackageSmsStore(const std::string& smsSql, PackagerForm form, int flag) {
  std::vector<SmsInfoExtend> chats;
  return Package(
      {smsSql}, form,
      [&](const std::vector<sqlite3*>& db) {
        return SearchSMSHandleAndChatDataExtend(db[0], nullptr, kPackagedBackupDir, chats);
      },
      [&] { return PackageSMSDataToJsonExtend(chats, flag); },
      [&](char** out, int* length) { PackageSMSDataToJsonExtend(chats, out, length, flag); });
}

// The order of the two SQL texts matters: the address book becomes db[0] and the images db[1]. If
// either fails to build, the reader is not run.
PackagedDocument PackageContactStore(const std::string& addressBookSql, const std::string& imagesSql,
                                     PackagerForm form, int flag) {
  std::vector<ContactInfoExtend> contacts;
  return Package(
      {addressBookSql, imagesSql}, form,
      [&](const std::vector<sqlite3*>& db) { return SearchContactPerson(db[0], db[1], contacts); },
      [&] { return PackageContactDataToJsonExtend(contacts, flag); },
      [&](char** out, int* length) { PackageContactDataToJson(contacts, out, length, flag); });
}

// The number of calls read is not checked: only a failed build, a nonzero reader result or an
// empty older text sets `problem`.
PackagedDocument PackageCallHistoryStore(const std::string& sql, PackagerForm form, int flag) {
  std::vector<CallHistoryInfoExtend> calls;
  return Package(
      {sql}, form, [&](const std::vector<sqlite3*>& db) { return SearchCallHistoryInfo(db[0], calls); },
      [&] { return PackageCallHistoryDataToJsonExtend(calls, flag); },
      [&](char** out, int* length) { PackageCallhistoryDataToJson(calls, out, length, flag); });
}

PackagedDocument PackageBookmarkStore(const std::string& sql, PackagerForm form, int flag) {
  std::vector<SafariInfoExtend> bookmarks;
  return Package(
      {sql}, form, [&](const std::vector<sqlite3*>& db) { return SearchBookMarkInfo(db[0], bookmarks); },
      [&] { return PackageSafariDataToJsonExtend(bookmarks, flag); },
      [&](char** out, int* length) { PackageSafariDataToJson(bookmarks, out, length, flag); });
}

PackagedDocument PackageHistoryStore(const std::string& sql, PackagerForm form, int flag) {
  std::vector<SafariHisInfo> items;
  return Package(
      {sql}, form, [&](const std::vector<sqlite3*>& db) { return SearchSafariHisItem(db[0], items); },
      [&] { return PackageSafariHisDataToJsonExtend(items, flag); },
      [&](char** out, int* length) { PackageSafariHisDataToJson(items, out, length, flag); });
}

// The same `type` goes to the reader and to the packager, so the records are written as the kind
// they were read as.
PackagedDocument PackageCalendarStore(const std::string& sql, ScanDataType type, PackagerForm form,
                                      int flag) {
  std::vector<CalendarInfoExtend> items;
  return Package(
      {sql}, form,
      [&](const std::vector<sqlite3*>& db) {
        return SearchCalendarItemInfo(db[0], nullptr, kPackagedBackupDir, type, items);
      },
      [&] { return PackageCalendarDataToJsonExtend(items, type, flag); },
      [&](char** out, int* length) { PackageCalendarDataToJson(items, type, out, length, flag); });
}

// Two reads share one store, and a failure of the first skips the second and becomes the result.
// The media are read for the older form too, although its packager takes only the notes, so a
// media failure is a problem in both forms.
PackagedDocument PackageNoteStore(const std::string& sql, PackagerForm form, int flag) {
  std::vector<NoteInfo> notes;
  std::vector<NoteMediaInfo> media;
  return Package(
      {sql}, form,
      [&](const std::vector<sqlite3*>& db) {
        const int rc = SearchNoteContentInfo(db[0], nullptr, kPackagedBackupDir, notes);
        return rc != 0 ? rc : SearchNoteMediaInfo(db[0], nullptr, kPackagedBackupDir, media);
      },
      [&] { return PackageNotesDataToJsonExtend(notes, media, flag); },
      [&](char** out, int* length) { PackageNotesDataToJson(notes, out, length, flag); });
}

PackagedDocument PackageWhatsAppStore(const std::string& chatSql, const std::string& contactsSql,
                                      PackagerForm form, int flag) {
  std::vector<ChatSessionInfoExtend> sessions;
  // No reader fills this; it stays as constructed and goes only to the current form's packager.
  WhatsAppExtendInfo extra;
  return Package(
      {chatSql, contactsSql}, form,
      [&](const std::vector<sqlite3*>& db) {
        return SearchWhatsAppChatSessionDataExtend(nullptr, db[0], db[1], kPackagedBackupDir, sessions);
      },
      [&] { return PackageWhatsAppStructsToJsonExtend(sessions, extra, flag); },
      [&](char** out, int* length) { PackageWhatsAppStructsToJsonExtend(sessions, out, length, flag); });
}

PackagedDocument PackageWeChatStore(const WeChatAccountSql& account, PackagerForm form, int flag) {
  // The packagers take a list of users, so the single account sits in a vector of one. The vector
  // never grows, which keeps the reference `user` valid. The identity has to be filled in before
  // Package runs, because the read lambda passes parts of it to the reader.
  std::vector<WeChatUserInfo> users(1);
  WeChatUserInfo& user = users[0];
  user.wx_id = account.wxId;
  user.wx_name = account.wxName;
  user.phone = account.phone;
  user.user_md5 = account.userMd5;
  return Package(
      {account.sessionSql, account.chatSql, account.contactSql}, form,
      [&](const std::vector<sqlite3*>& db) {
        // The sessions land inside users[0], which is how the packaging lambdas see them through
        // `users`. The handles follow the list above: session, chat, contact.
        return SearchWeChatSessionInfo(db[0], db[1], db[2], nullptr, kPackagedBackupDir, user.user_md5,
                                       user.wx_id, user.wx_name, user.sessions);
      },
      [&] { return PackageWeChatDataToJsonExtend(users, flag); },
      [&](char** out, int* length) { PackageWeChatDataToJson(users, out, length, flag); });
}

// No phone is set, so that field stays an empty string.
WeChatAccountSql SampleWeChatAccount() {
  WeChatAccountSql account;
  account.wxId = "wxid_owner_sample";
  account.wxName = "Sam Owner";
  account.userMd5 = "3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b";
  account.sessionSql = ReadSample("wechat/session.sql");
  account.chatSql = ReadSample("wechat/MM.sql");
  account.contactSql = ReadSample("wechat/WCDB_Contact.sql");
  return account;
}

}  // namespace kit
