// Attachment fields of a Messages record: the attachment row, the file's
// path on the phone and inside the backup, and a media kind from its name.
#ifndef BRINDLE_EXTRACT_SYSTEM_SMS_ATTACHMENTS_H
#define BRINDLE_EXTRACT_SYSTEM_SMS_ATTACHMENTS_H

#include <sqlite3.h>

#include <map>
#include <string>

#include "common/SqliteRows.h"
#include "common/StoreQuery.h"

// Appends the fields of attachment `attachmentRowId` (decimal text) to
// `record`: "mime_type", the columns of the full list (`newSchema`, the
// message table has destination_caller_id) or of the middle list, or of
// the short list when the chosen one does not prepare, then "media_path"
// and "media_backup_path" (the file under `backupDir` in MediaDomain) and
// the integer "type" (0 no extension in transfer_name, 1-3 the media kind
// of the configuration database, 4 anything else). No attachment row gives
// every key with empty values. The second handle is not read.
// Returns 0; 3 when no list prepares and 6 when the step fails (the record
// is then unchanged). Never throws, writes no log line.
int SearchSMSAttachmentDataExtend(sqlite3* smsDb, sqlite3* unused, const std::string& backupDir,
                                  const std::string& attachmentRowId, bool newSchema, TableBasic& record);

// Sets `backupPath` to the backup file of Manifest.db's row whose
// relativePath is `relativePath` ("" when it has no fileID, one that is no
// backup name, or no row).
// Returns 0, 3 when the query does not prepare, 6 when the step fails.
int GetMediaBackupPath(sqlite3* manifestDb, const std::string& backupDir, const std::string& relativePath,
                       std::string& backupPath);

// Reads attachments of one store again and again with one prepared
// statement and one answer per file suffix. A table that does not prepare
// is tried once: every later Read gives the same 3 without asking the
// store again. Borrows `smsDb`; one thread.
class SmsAttachmentReader {
 public:
  SmsAttachmentReader(sqlite3* smsDb, const std::string& backupDir, bool newSchema);
  // As SearchSMSAttachmentDataExtend.
  int Read(long long attachmentRowId, TableBasic& record);

 private:
  int Prepare();
  int TypeOfSuffix(const std::string& suffix);

  sqlite3* db_;
  std::string backupDir_;
  bool newSchema_;
  StoreQuery statement_;
  bool unpreparable_ = false;  // no list prepared: not tried again
  const int* kinds_ = nullptr;  // the column kinds of the list in use
  int columns_ = 0;
  std::map<std::string, int> types_;
};

#endif  // BRINDLE_EXTRACT_SYSTEM_SMS_ATTACHMENTS_H
