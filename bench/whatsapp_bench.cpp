// Times the WhatsApp scan through the exported entry points on generated
// stores of N messages, 500 a session; every other session is a group of
// 50 members, every tenth message has a media item, every fifth a receipt,
// every third a push name. Compared with `sqlite3 -json` of the same joined
// rows on the same store. Also times message 74 after AddPackageFileFinish,
// called once the document is in.
//   whatsapp_bench [MESSAGES...]   (default 100000 1000000)
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/PackageApi.h"
#include "bench_run.h"
#include "extract/chat/WhatsAppStores.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

using bench::Exec;
using bench::Insert;

// Times one run per requested size, and each run goes through RunOne. RunOne lays out a backup to
// learn where the two stores belong, Generate fills fresh databases at those paths, and the chat
// store is first read as JSON through SQLite for a baseline. ScanStores then drives the package
// API inside a child process, and its times are reported next to that baseline. The stores must be
// complete and closed before either measurement, since both open them by path.
constexpr int kPerSession = 500;
constexpr int kGroupMembers = 50;
constexpr char kDomain[] = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
constexpr char kChatPath[] = "ChatStorage.sqlite";
constexpr char kContactsPath[] = "ContactsV2.sqlite";

// Gives one row for each message. The left joins keep messages without media, receipt or push
// name. Outgoing messages have an empty ZFROMJID and so match no push name, while an incoming one
// matches the single row its session wrote.
constexpr char kJoinedRows[] =
    "SELECT S.*, M.*, MI.*, I.*, P.ZPUSHNAME FROM ZWAMESSAGE AS M "
    "JOIN ZWACHATSESSION AS S ON S.Z_PK = M.ZCHATSESSION "
    "LEFT JOIN ZWAMEDIAITEM AS MI ON MI.Z_PK = M.ZMEDIAITEM "
    "LEFT JOIN ZWAMESSAGEINFO AS I ON I.ZMESSAGE = M.Z_PK "
    "LEFT JOIN ZWAPROFILEPUSHNAME AS P ON P.ZJID = M.ZFROMJID";

// BEGIN puts all the inserts into one transaction; otherwise SQLite would commit each row by
// itself and generating a million messages would take far longer.
bool Open(const std::string& path, const std::string& schema, sqlite3*& db) {
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  return Exec(db, schema.c_str()) && Exec(db, "BEGIN");
}

// Commits only if everything before succeeded. Closing with the transaction still open makes
// SQLite roll it back, and closing a null handle does nothing, so a store that was never opened
// can be passed too.
bool Close(sqlite3* db, bool ok) {
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

bool Generate(const std::string& chatPath, const std::string& contactsPath, int messages) {
  sqlite3* chat = nullptr;
  sqlite3* contacts = nullptr;
  bool ok = Open(chatPath, whatsapp_stores::ChatSchema(), chat) &&
            Open(contactsPath, whatsapp_stores::ContactsSchema(), contacts);
  {
    // The Insert objects live in an inner block so that they are gone before Close runs:
    // sqlite3_close refuses a connection that still has unfinalized statements.
    Insert session(chat, "INSERT INTO ZWACHATSESSION (Z_PK, Z_ENT, Z_OPT, ZCONTACTJID, ZPARTNERNAME, ZGROUPINFO, "
                         "ZLASTMESSAGEDATE, ZMESSAGECOUNTER) VALUES (?1, 3, 1, ?2, ?3, ?4, ?5, ?6)");
    Insert picture(chat, "INSERT INTO ZWAPROFILEPICTUREITEM (ZJID, ZPATH) VALUES (?1, ?2)");
    Insert push(chat, "INSERT INTO ZWAPROFILEPUSHNAME (ZJID, ZPUSHNAME) VALUES (?1, ?2)");
    Insert group(chat, "INSERT INTO ZWAGROUPINFO (ZCHATSESSION, ZCREATORJID, ZCREATIONDATE) VALUES (?1, ?2, ?3)");
    Insert member(chat, "INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZISACTIVE, ZMEMBERJID, ZCONTACTIDENTIFIER) "
                        "VALUES (?1, ?2, 1, ?3, ?4)");
    Insert contact(contacts, "INSERT INTO ZWAADDRESSBOOKCONTACT (ZIDENTIFIER, ZHIGHLIGHTEDNAME) VALUES (?1, ?2)");
    Insert message(chat, "INSERT INTO ZWAMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCHATSESSION, ZISFROMME, ZMESSAGESTATUS, "
                         "ZMESSAGETYPE, ZMEDIAITEM, ZFROMJID, ZTOJID, ZPUSHNAME, ZTEXT, ZSTANZAID, ZSENTDATE, "
                         "ZMESSAGEDATE) VALUES (?1, 9, 2, ?2, ?3, 8, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)");
    Insert media(chat, "INSERT INTO ZWAMEDIAITEM (Z_PK, ZMESSAGE, ZMEDIALOCALPATH, ZXMPPTHUMBPATH, ZFILESIZE, "
                       "ZASPECTRATIO, ZLATITUDE, ZLONGITUDE) VALUES (?1, ?1, ?2, ?3, 123456, 1.3333333333333333, "
                       "?4, ?5)");
    Insert info(chat, "INSERT INTO ZWAMESSAGEINFO (ZMESSAGE, ZRECEIPTINFO) VALUES (?1, X'0a0b0c0d0e0f')");
    // Rounds up, so 1200 messages give (1200 + 499) / 500 = 3 sessions, the last holding 200.
    const int sessions = (messages + kPerSession - 1) / kPerSession;
    // Both keys run on across sessions, because Z_PK must stay unique in the whole table.
    long long next = 1, memberPk = 1;
    for (int s = 1; ok && s <= sessions; ++s) {
      const std::string id = std::to_string(s);
      // Even numbers are groups, so a store of 500 messages or fewer has one session and no group
      // at all.
      const bool isGroup = s % 2 == 0;
      const std::string jid = isGroup ? "4477009" + id + "-1600000000@g.us" : "4477009" + id + "@s.whatsapp.net";
      ok = session.Int(1, s).Text(2, jid).Text(3, "Chat " + id).Int(4, s).Real(5, 700000000.0 + s)
               .Int(6, kPerSession).Run() &&
           picture.Text(1, jid).Text(2, "Media/Profile/" + id).Run() && push.Text(1, jid).Text(2, "Push " + id).Run();
      if (ok && isGroup) ok = group.Int(1, s).Text(2, jid).Real(3, 600000000.5).Run();
      for (int m = 0; ok && isGroup && m < kGroupMembers; ++m, ++memberPk) {
        const std::string mid = std::to_string(memberPk);
        // The identifier, such as C7, is written to both databases: it is what links a member in
        // the chat store to a name in the contacts store.
        ok = member.Int(1, memberPk).Int(2, s).Text(3, "m" + mid + "@s.whatsapp.net").Text(4, "C" + mid).Run() &&
             contact.Text(1, "C" + mid).Text(2, "Member " + mid).Run();
      }
      // Two limits apply: the session's share, and the total, which cuts the last session short.
      for (int m = 0; ok && m < kPerSession && next <= messages; ++m, ++next) {
        const std::string pk = std::to_string(next);
        // Counted by the position in the session, which restarts at 0, so a full session has 50
        // media items, at 0, 10 and so on up to 490.
        const bool hasMedia = m % 10 == 0;
        message.Int(1, next).Int(2, s).Int(3, m % 2).Int(4, hasMedia ? 1 : 0);
        if (hasMedia) {
          message.Int(5, next);
        } else {
          // Bound explicitly because SQLite keeps a parameter's old value when a statement is
          // reset, and the last media key could otherwise stay on a plain message.
          message.Null(5);
        }
        // Follows ZISFROMME: odd positions are outgoing and carry the chat only as recipient, even
        // ones are incoming and carry it only as sender.
        message.Text(6, m % 2 ? "" : jid).Text(7, m % 2 ? jid : "");
        if (m % 3 == 0) {
          message.Text(8, "Push " + id);
        } else {
          message.Null(8);
        }
        ok = message.Text(9, "Message " + pk + " about the plans for the weekend")
                 .Text(10, "3EB0" + std::to_string(100000000000LL + next)).Real(11, 600000000.0 + next)
                 .Run();
        if (ok && hasMedia) {
          // The media row takes the message's own key, matching what was bound to ZMEDIAITEM. The
          // coordinates move by a millionth of a degree per message, so message 1000000 is at
          // 52.5, -1.12, still a valid place.
          ok = media.Int(1, next).Text(2, "Media/" + jid + "/" + pk + ".jpg").Text(3, "Media/" + jid + "/" + pk + ".thumb")
                   .Real(4, 51.5 + next * 1e-6).Real(5, -0.12 - next * 1e-6).Run();
        }
        if (ok && m % 5 == 0) ok = info.Int(1, next).Run();
      }
    }
  }
  // A failed commit here makes ok false, so the contacts are not committed either; both handles
  // are closed in any case.
  ok = Close(chat, ok);
  return Close(contacts, ok);
}

bool ScanStores(const std::string& chat, const std::string& contacts, const std::string& temp) {
  bench::Host& host = bench::Host::Instance();
  InitPackageData("whatsapp-bench", BRINDLE_CONFIG_DIR, temp.c_str());
  AddTypeNeedScan(kScanTypeWhatsApp);
  StartPackage(&bench::Host::Callback);
  std::vector<FileInfoItem> list = {{chat, kDomain, kChatPath}, {contacts, kDomain, kContactsPath}};
  std::string text = serialization_add_file_info(list);
  host.Begin(kMsgWhatsApp);
  AddPackageFile(text.c_str(), static_cast<int>(text.size()));
  // Waits before finishing, so that the time up to the document and the time from
  // AddPackageFileFinish to the package end are measured apart.
  host.WaitDocument();
  host.times().finishCalled = host.Now();
  AddPackageFileFinish();
  host.WaitPackageEnd();
  UninitPackageData();
  host.times().uninitReturned = host.Now();
  return true;
}

int RunOne(int messages) {
  kit::TempDir dir;
  kit::TempDir temp;
  const std::string backup = dir.Path("backup");
  // The placeholder databases exist only to have the backup's folders and file names created; a
  // non-empty result is a failure.
  if (!kit::BuildBackup(backup, {kit::BackupFile::Sql(kDomain, kChatPath, "CREATE TABLE x (y);"),
                                 kit::BackupFile::Sql(kDomain, kContactsPath, "CREATE TABLE x (y);")},
                        kit::BackupLayout::kSubfolders)
           .empty()) {
    return 1;
  }
  const std::string chat = kit::BackupFilePath(backup, kDomain, kChatPath, kit::BackupLayout::kSubfolders);
  const std::string contacts = kit::BackupFilePath(backup, kDomain, kContactsPath, kit::BackupLayout::kSubfolders);
  // The placeholders must go first, or the schema would be added to a database that already holds
  // table x.
  std::remove(chat.c_str());
  std::remove(contacts.c_str());
  bench::Clock::time_point t0 = bench::Clock::now();
  if (!Generate(chat, contacts, messages)) return 1;
  std::printf("generated %d messages in %.1f s\n", messages, bench::Seconds(t0, bench::Clock::now()));

  long long floorBytes = 0;
  double floor = bench::SqliteJsonSeconds(chat, kJoinedRows, dir.Path("joined.json"), floorBytes);
  bench::ScanTimes times;
  // The scan runs in a child process, so its results come back through times and not through
  // variables set in the lambda.
  if (!bench::ScanInChild([&] { return ScanStores(chat, contacts, temp.path()); }, times)) return 1;
  bench::Report("WhatsApp", messages, times, floor, floorBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before any child starts, so that the children inherit it.
  setenv("BRINDLE_QUIET_LOG", "1", 1);
  std::vector<int> sizes;
  // Text that is not a number becomes 0, which gives zero sessions and empty stores.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 1000000};
  int failures = 0;
  // A failed size does not stop the others; the exit status is the number of sizes that failed.
  for (int messages : sizes) failures += RunOne(messages);
  return failures;
}
