// Times the Messages scan through the exported entry points on generated
// stores: N messages over 5,000 chats, a tenth of them with an attachment,
// against `sqlite3 -json` of the same joined rows on the same store.
//   sms_bench [MESSAGES...]   (default 100000 1000000)
//   sms_bench --deleted D [MESSAGES...]   (default 100000)
//   sms_bench --damaged-index [--chats C] [MESSAGES...]   (default 80000 over 500)
//   sms_bench --damaged-leaf [--chats C] [MESSAGES...]   (the same)
// With --deleted, D of the N messages (every N/D-th, with their chat join
// rows) are deleted as a phone deletes them (secure_delete off), and the
// store is scanned twice: without the deleted-record search (it answers
// "[]") and with it; the deleted messages delivered are counted.
// With --damaged-index, every page of chat_message_join's key index is
// overwritten (a bad sector there): the messages are read around it, and
// the messages delivered are counted. With --damaged-leaf, a leaf in the
// middle of the message table is overwritten instead.
// Each scan runs in a child process, so its peak resident memory is its own.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "bench_run.h"
#include "kit/BackupBuilder.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

int g_chats = 5000;  // --chats
constexpr char kSmsPath[] = "Library/SMS/sms.db";

constexpr char kSchema[] = R"sql(
  PRAGMA journal_mode=wal;
  CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
    service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
  CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
    chat_identifier TEXT, service_name TEXT, room_name TEXT, display_name TEXT);
  CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
  CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
    handle_id INTEGER DEFAULT 0, attributedBody BLOB, service TEXT, error INTEGER DEFAULT 0, date INTEGER,
    is_from_me INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, destination_caller_id TEXT);
  CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
    PRIMARY KEY (chat_id, message_id));
  CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
    created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT,
    transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT,
    total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB,
    attribution_info BLOB, hide_attachment INTEGER DEFAULT 0, ck_sync_state INTEGER DEFAULT 0,
    ck_server_change_token_blob BLOB, ck_record_id TEXT, original_guid TEXT UNIQUE NOT NULL,
    sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_server_change_token_blob BLOB, sr_ck_record_id TEXT);
  CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
    attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
  CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
)sql";

// The rows the Messages document carries, joined as sqlite3 prints them.
constexpr char kJoinedRows[] =
    "SELECT CM.chat_id, C.chat_identifier, C.display_name, M.ROWID, M.handle_id, M.date, M.service, M.text, "
    "strftime('%m-%d-%Y %H:%M:%S',substr(M.date,1,9) + 978307200,'unixepoch','localtime') AS send_date, "
    "M.is_from_me, M.error, M.guid, M.destination_caller_id, H.id, H.service, A.* "
    "FROM chat_message_join AS CM JOIN chat AS C ON C.ROWID = CM.chat_id "
    "LEFT JOIN message AS M ON M.ROWID = CM.message_id LEFT JOIN handle AS H ON H.ROWID = M.handle_id "
    "LEFT JOIN message_attachment_join AS MA ON MA.message_id = M.ROWID "
    "LEFT JOIN attachment AS A ON A.ROWID = MA.attachment_id";

using bench::Exec;
using bench::Insert;

std::string Guid(const char* kind, long long n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s-%08llX-4E5F-8A9B-0C1D2E3F%04llX", kind, n, n % 65536);
  return text;
}

bool Generate(const std::string& path, int messages) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, kSchema) && Exec(db, "BEGIN");
  {
    Insert handle(db, "INSERT INTO handle (ROWID, id, service) VALUES (?1, ?2, ?3)");
    Insert chat(db, "INSERT INTO chat (ROWID, guid, chat_identifier, room_name, display_name) VALUES (?1, ?2, ?3, ?4, ?5)");
    Insert member(db, "INSERT INTO chat_handle_join VALUES (?1, ?2)");
    Insert message(db, "INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me, "
                       "destination_caller_id, attributedBody) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Insert join(db, "INSERT INTO chat_message_join VALUES (?1, ?2, ?3)");
    Insert attachment(db, "INSERT INTO attachment (ROWID, guid, filename, uti, mime_type, transfer_name, "
                          "total_bytes, original_guid, created_date) VALUES (?1, ?2, ?3, 'public.jpeg', "
                          "'image/jpeg', ?4, ?5, ?2, ?6)");
    Insert attach(db, "INSERT INTO message_attachment_join VALUES (?1, ?2)");
    for (int h = 1; ok && h <= g_chats; ++h) {
      ok = handle.Int(1, h).Text(2, "+1212555" + std::to_string(1000000 + h).substr(1)).Text(3, "iMessage").Run();
    }
    for (int c = 1; ok && c <= g_chats; ++c) {
      bool group = c % 10 == 0;
      std::string id = group ? "chat" + std::to_string(100000 + c) : "+1212555" + std::to_string(1000000 + c).substr(1);
      ok = chat.Int(1, c).Text(2, "iMessage;-;" + id).Text(3, id).Text(4, group ? id : "").Text(5, group ? "Group" : "")
               .Run() &&
           member.Int(1, c).Int(2, c).Run();
      for (int extra = 1; ok && group && extra <= 2; ++extra) ok = member.Int(1, c).Int(2, (c + extra * 37) % g_chats + 1).Run();
    }
    long long attachments = 0;
    for (long long m = 1; ok && m <= messages; ++m) {
      int c = static_cast<int>((m - 1) % g_chats) + 1;
      long long date = (600000000LL + m * 30) * 1000000000LL;
      std::string body = "Message number " + std::to_string(m) + " about the plans for the weekend";
      sqlite3_bind_blob(message.st, 9, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
      ok = message.Int(1, m).Text(2, Guid("M", m)).Text(3, body).Int(4, m % 3 == 0 ? 0 : c).Text(5, "iMessage")
               .Int(6, date).Int(7, m % 3 == 0).Text(8, "+15550100").Run() &&
           join.Int(1, c).Int(2, m).Int(3, date).Run();
      if (ok && m % 10 == 0) {
        ++attachments;
        std::string guid = Guid("A", attachments);
        std::string name = "IMG_" + std::to_string(attachments) + ".JPG";
        ok = attachment.Int(1, attachments).Text(2, guid)
                 .Text(3, "~/Library/SMS/Attachments/" + guid.substr(2, 2) + "/00/" + guid + "/" + name)
                 .Text(4, name).Int(5, 2000000 + attachments).Int(6, 600000000 + m).Run() &&
             attach.Int(1, m).Int(2, attachments).Run();
      }
    }
  }
  ok = ok && Exec(db, "COMMIT") && Exec(db, "PRAGMA journal_mode=delete");
  sqlite3_close(db);
  return ok;
}

// Deletes `deleted` of the `messages` messages, spread over the store.
bool Delete(const std::string& path, int messages, int deleted) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const std::string every = std::to_string(messages / deleted);
  const std::string sql = "PRAGMA secure_delete=0; BEGIN; DELETE FROM message WHERE ROWID % " + every +
                          " = 0; DELETE FROM chat_message_join WHERE message_id % " + every +
                          " = 0; DELETE FROM message_attachment_join WHERE message_id % " + every + " = 0; COMMIT;";
  const bool ok = bench::Exec(db, sql.c_str());
  sqlite3_close(db);
  return ok;
}

// The messages of the Messages document tagged "deleted", counted after
// the host's callback has taken the document's time.
long long g_deletedMessages = -1;
long long g_messages = -1;
int CountingCallback(CallbackTypeExtend code, const char* text, int length) {
  const int rc = bench::Host::Callback(code, text, length);
  if (code != kMsgMessages || text == nullptr || length < 0) return rc;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value doc;
  if (!reader->parse(text, text + length, &doc, nullptr)) return rc;
  g_deletedMessages = 0;
  g_messages = 0;
  for (const Json::Value& chat : doc["SMS_content"]) {
    for (const Json::Value& message : chat["content"]) g_deletedMessages += message["tag"].asString() == "deleted";
    g_messages += chat["content"].size();
  }
  return rc;
}

bool ScanStore(const std::string& backup, const std::string& store, const std::string& temp,
               int (*callback)(CallbackTypeExtend, const char*, int) = &bench::Host::Callback) {
  kit::PinTimeZoneUtc();
  bench::Host& host = bench::Host::Instance();
  InitPackageData("sms-bench", BRINDLE_CONFIG_DIR, temp.c_str());
  AddTypeNeedScan(kScanTypeMessages);
  StartPackage(callback);
  std::vector<FileInfoItem> list = {{store, "HomeDomain", kSmsPath}, {backup + "/Manifest.db", "", ""}};
  std::string text = serialization_add_file_info(list);
  host.Begin(kMsgMessages);
  AddPackageFile(text.c_str(), static_cast<int>(text.size()));
  AddPackageFileFinish();
  UninitPackageData();  // without contacts the Messages run in the final pass
  host.times().uninitReturned = host.Now();
  if (host.times().document < 0) std::fprintf(stderr, "message 46 never arrived\n");
  return host.times().document >= 0;
}

// A backup at `backup` whose Messages store path is free for the generator:
// the manifest and the store's place come from the kit, the store itself is
// written directly, far faster than from SQL text. "" when it cannot be made.
std::string BackupForGeneratedStore(const std::string& backup) {
  if (!kit::BuildBackup(backup, {kit::BackupFile::Sql("HomeDomain", kSmsPath, "CREATE TABLE x (y);")},
                        kit::BackupLayout::kSubfolders)
           .empty()) {
    return "";
  }
  const std::string store = kit::BackupFilePath(backup, "HomeDomain", kSmsPath, kit::BackupLayout::kSubfolders);
  std::remove(store.c_str());
  return store;
}

// The scan of a store that lost `deleted` of its messages, without and
// with the deleted-record search.
int RunDeleted(int messages, int deleted) {
  kit::TempDir dir;
  kit::TempDir temp;
  const std::string backup = dir.Path("backup");
  if (deleted <= 0) return 1;
  const std::string store = BackupForGeneratedStore(backup);
  if (store.empty()) return 1;
  if (!Generate(store, messages) || !Delete(store, messages, deleted)) return 1;
  std::printf("Messages, %d messages of which %d deleted:\n", messages, deleted);
  for (bool search : {false, true}) {
    bench::ScanTimes times;
    const bool ok = bench::ScanInChild(
        [&] {
          if (!search) SalvageSetDeletedRecords(kScanMessages, "[]", 0);
          const bool scanned = ScanStore(backup, store, temp.path(), &CountingCallback);
          std::printf("  %s the search: deleted messages delivered %lld\n", search ? "with" : "without",
                      g_deletedMessages);
          return scanned;
        },
        times);
    if (!ok) return 1;
    std::printf("  %s the search: document %.2f s after the call (%.1f MiB), process end %.2f s, CPU %.2f s, "
                "peak RSS %.0f MiB\n",
                search ? "with" : "without", times.document, times.documentBytes / 1048576.0, times.processEnd,
                times.cpuSeconds, times.peakKilobytes / 1024.0);
  }
  return 0;
}

// The scan of a store whose chat_message_join key index is destroyed, or
// with a leaf of the message table overwritten.
int RunDamaged(int messages, bool leaf) {
  kit::TempDir dir;
  kit::TempDir temp;
  const std::string backup = dir.Path("backup");
  const std::string store = BackupForGeneratedStore(backup);
  if (store.empty()) return 1;
  if (!Generate(store, messages)) return 1;
  const std::vector<int> leaves = leaf ? kit::PagesOf(store, "message", "leaf") : std::vector<int>();
  if (leaf ? leaves.empty() || !kit::OverwritePage(store, leaves[leaves.size() / 2], '\xff')
           : !kit::DestroyPagesOf(store, "sqlite_autoindex_chat_message_join_1")) {
    return 1;
  }
  std::printf("Messages, %d messages over %d chats, %s:\n", messages, g_chats,
              leaf ? "a leaf of the message table overwritten" : "chat_message_join's key index destroyed");
  bench::ScanTimes times;
  const bool ok = bench::ScanInChild(
      [&] {
        SalvageSetDeletedRecords(kScanMessages, "[]", 0);
        const bool scanned = ScanStore(backup, store, temp.path(), &CountingCallback);
        std::printf("  messages delivered %lld\n", g_messages);
        return scanned;
      },
      times);
  if (!ok) return 1;
  std::printf("  document %.2f s after the call (%.1f MiB), process end %.2f s, CPU %.2f s, peak RSS %.0f MiB\n",
              times.document, times.documentBytes / 1048576.0, times.processEnd, times.cpuSeconds,
              times.peakKilobytes / 1024.0);
  return 0;
}

int RunOne(int messages) {
  kit::TempDir dir;
  kit::TempDir temp;
  const std::string backup = dir.Path("backup");
  const std::string store = BackupForGeneratedStore(backup);
  if (store.empty()) return 1;
  bench::Clock::time_point t0 = bench::Clock::now();
  if (!Generate(store, messages)) return 1;
  std::printf("generated %d messages in %.1f s\n", messages, bench::Seconds(t0, bench::Clock::now()));

  kit::PinTimeZoneUtc();
  long long floorBytes = 0;
  double floor = bench::SqliteJsonSeconds(store, kJoinedRows, dir.Path("joined.json"), floorBytes);
  bench::ScanTimes times;
  if (!bench::ScanInChild([&] { return ScanStore(backup, store, temp.path()); }, times)) return 1;
  bench::Report("Messages", messages, times, floor, floorBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("BRINDLE_QUIET_LOG", "1", 1);
  std::vector<int> sizes;
  int deleted = -1;
  bool damagedIndex = false;
  bool damagedLeaf = false;
  int chats = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--deleted" && i + 1 < argc) {
      deleted = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--damaged-index") {
      damagedIndex = true;
    } else if (std::string(argv[i]) == "--damaged-leaf") {
      damagedLeaf = true;
    } else if (std::string(argv[i]) == "--chats" && i + 1 < argc) {
      chats = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (damagedIndex || damagedLeaf) {
    g_chats = chats > 0 ? chats : 500;
    if (sizes.empty()) sizes = {80000};
  } else if (chats > 0) {
    g_chats = chats;
  }
  if (sizes.empty()) sizes = deleted >= 0 ? std::vector<int>{100000} : std::vector<int>{100000, 1000000};
  int failures = 0;
  for (int messages : sizes) {
    failures += damagedIndex || damagedLeaf ? RunDamaged(messages, damagedLeaf)
                : deleted >= 0                ? RunDeleted(messages, deleted)
                                              : RunOne(messages);
  }
  return failures;
}
