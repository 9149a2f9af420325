// Result documents as the library's own readers and packagers write them,
// from stores built out of SQL text: the documents a host keeps from its
// scans and hands back to the older package calls. Each type in the form
// the drivers send (kCurrent) and in the form of the older per-type calls'
// packagers (kOlder).
#ifndef BRINDLE_TESTS_KIT_PACKAGED_DOCUMENTS_H
#define BRINDLE_TESTS_KIT_PACKAGED_DOCUMENTS_H

#include <string>

#include "DeviceSalvage.h"

namespace kit {

enum class PackagerForm { kCurrent, kOlder };

// The backup folder the readers are given: media paths are written under it
// (nothing is read from it), the same for every store so that one row gives
// one record whichever store it came from.
inline constexpr char kPackagedBackupDir[] = "/backup";

struct PackagedDocument {
  std::string text;     // the JSON text
  std::string problem;  // "" when the store built and the reader returned 0
};

// Messages (sms.db).
PackagedDocument PackageSmsStore(const std::string& smsSql, PackagerForm form, int flag = 0);
// Contacts (AddressBook.sqlitedb, AddressBookImages.sqlitedb); images are
// written under s_temp_folder.
PackagedDocument PackageContactStore(const std::string& addressBookSql, const std::string& imagesSql,
                                     PackagerForm form, int flag = 0);
// Call history (CallHistory.storedata).
PackagedDocument PackageCallHistoryStore(const std::string& sql, PackagerForm form, int flag = 0);
// Safari bookmarks (Bookmarks.db).
PackagedDocument PackageBookmarkStore(const std::string& sql, PackagerForm form, int flag = 0);
// Safari history (History.db).
PackagedDocument PackageHistoryStore(const std::string& sql, PackagerForm form, int flag = 0);
// Events (kScanCalendar) or reminders (kScanReminder) of the Calendar store.
PackagedDocument PackageCalendarStore(const std::string& sql, ScanDataType type, PackagerForm form,
                                      int flag = 0);
// Notes (NoteStore.sqlite), with its media list in the current form.
PackagedDocument PackageNoteStore(const std::string& sql, PackagerForm form, int flag = 0);
// WhatsApp (ChatStorage.sqlite, ContactsV2.sqlite), current schema.
PackagedDocument PackageWhatsAppStore(const std::string& chatSql, const std::string& contactsSql,
                                      PackagerForm form, int flag = 0);

// One WeChat account: its identity and its three stores.
struct WeChatAccountSql {
  std::string wxId, wxName, phone, userMd5;
  std::string sessionSql, chatSql, contactSql;
};
PackagedDocument PackageWeChatStore(const WeChatAccountSql& account, PackagerForm form, int flag = 0);
// The account of the sample stores (samples/wechat).
WeChatAccountSql SampleWeChatAccount();

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_PACKAGED_DOCUMENTS_H
