#include "extract/system/ReminderReader.h"

#include "DeviceSalvage.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

// Rows with a title are reminders; the self-joins add the list's name and
// the title of the location of each alarm. Dates count seconds from
// 2001-01-01 UTC; shown in local time.
constexpr char kReminderQuery[] =
    "SELECT DISTINCT REMINDER_ITEM.Z_PK, REMINDER_ITEM.ZMARKEDFORDELETION, "
    "REMINDER_ITEM.ZTITLE1 AS title, REMINDER_LIST.ZNAME1 AS list, "
    "REMINDER_ITEM.ZNOTES AS description, REMINDER_ITEM.ZCOMPLETED AS status, "
    "strftime(\"%m-%d-%Y %H:%M:%S\",REMINDER_ITEM.ZDISPLAYDATEDATE + 0978307200,'unixepoch',"
    "'localtime') AS start_date_time, REMINDER_ITEM.ZPRIORITY AS priority, "
    "REMINDER_ADDRESS.ZTITLE AS location, "
    "REMINDER_ITEM.ZDACALENDARITEMUNIQUEIDENTIFIER AS unique_identifier "
    "FROM ZREMCDOBJECT AS REMINDER_ITEM "
    "LEFT JOIN ZREMCDOBJECT AS REMINDER_ALARM ON REMINDER_ITEM.Z_PK = REMINDER_ALARM.ZREMINDER "
    "LEFT JOIN ZREMCDOBJECT AS REMINDER_ADDRESS ON REMINDER_ALARM.Z_PK = REMINDER_ADDRESS.ZALARM "
    "LEFT JOIN ZREMCDOBJECT AS REMINDER_LIST ON REMINDER_ITEM.ZLIST = REMINDER_LIST.Z_PK "
    "WHERE REMINDER_ITEM.ZTITLE1 IS NOT NULL";

constexpr char kAttachmentQuery[] =
    "SELECT ZCKIDENTIFIER AS media_identifier, ZURL AS url, ZFILENAME AS media_name "
    "FROM ZREMCDOBJECT WHERE ZREMINDER1 = ?";

bool HasText(const TableColumnInfo& row, const char* name) { return row.texts.count(name) != 0; }

}  // namespace

int SearchAccountIdInfo(sqlite3* db, std::string& accountId) {
  StoreQuery stmt(db, "SELECT ZIDENTIFIER FROM ZREMCDREPLICAMANAGER", "reminder replica manager");
  if (!stmt) return 3;
  return WalkRows(stmt, [&] {
    std::string id = GetSqliteColumnText(stmt.get(), 0);
    size_t slash = id.find('/');
    accountId = (slash != std::string::npos && slash >= 1) ? id.substr(0, slash) : id;
    return 0;
  });
}

int SearchReminderiOS13NewField(sqlite3* db, const std::string& backupDir, long long reminderPk,
                                std::vector<TableColumnInfo>& attachments) {
  std::string accountId;
  // "" without a replica manager; one that cannot be read is damage, kept
  // as this look-up's failure after its rows.
  const int accountRc = SearchAccountIdInfo(db, accountId);

  StoreQuery stmt(db, kAttachmentQuery, "reminder attachments");
  if (!stmt) return 3;
  if (stmt.BindInt(1, reminderPk) != kResultOk) return 4;
  int rc = WalkRows(stmt, [&] {
    TableColumnInfo attachment;
    for (int column = 0; column < sqlite3_column_count(stmt.get()); ++column) {
      GetSqliteColumnValue(stmt.get(), column, attachment);
    }
    // Only images are kept as files (HomeDomain); a URL attachment is a link.
    if (HasText(attachment, "media_identifier") && !HasText(attachment, "url")) {
      std::string devicePath = "Library/Reminders/Container_v1/Files/Account-" + accountId +
                               "/Attachment-" + attachment.texts["media_identifier"] +
                               "/Image.png";
      std::string backupName = DeviceFileName2BackupName("HomeDomain", devicePath);
      attachment.InsertNameProp("media_path", GetBackupFilePath(backupDir, backupName));
      attachment.InsertNameProp("media_device_path", devicePath);
    }
    attachments.push_back(std::move(attachment));
    return 0;
  });
  if (accountRc != kResultPrepareFailed) KeepFirstFailure(rc, accountRc);
  return rc;
}

int SearchReminderInfo(sqlite3* reminderStoreDb, const std::string& backupDir,
                       std::vector<ReminderItemInfo>& out) {
  StoreQuery stmt(reminderStoreDb, kReminderQuery, "reminders");
  if (!stmt) return 3;
  return WalkRows(stmt, [&] {
    if (StopRequested()) return 1;
    ReminderItemInfo item;
    for (int column = 0; column < sqlite3_column_count(stmt.get()); ++column) {
      GetSqliteColumnValue(stmt.get(), column, item.columns);
    }
    // A reminder without a (named) list has lost its list: it was deleted.
    auto marked = item.columns.integers.find("ZMARKEDFORDELETION");
    bool markedForDeletion = marked != item.columns.integers.end() && marked->second == 1;
    if (!HasText(item.columns, "list") || markedForDeletion) {
      item.columns.InsertNameProp("tag", std::string("deleted"));
    }
    int rc = 0;
    auto pk = item.columns.integers.find("Z_PK");
    if (pk != item.columns.integers.end()) {
      rc = SearchReminderiOS13NewField(reminderStoreDb, backupDir, pk->second, item.attachments);
      if (rc != 0) Log(3, "%s", "iOS13 Reminder new field search fail");
      // A store without an attachment query's table still gives its
      // reminders, as it did before; damage is kept as a failure.
      if (rc == kResultPrepareFailed) rc = 0;
    }
    out.push_back(std::move(item));
    return rc;
  });
}
