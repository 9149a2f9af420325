#include "extract/system/SmsAttachments.h"

#include "common/Base64.h"
#include "common/BackupFiles.h"
#include "common/ConfigDatabase.h"
#include "common/Manifest.h"
#include "common/ResultCodes.h"
#include <cstdlib>

namespace {

// How a column of an attachment list is read. Columns 0 (filename) and 1
// (mime_type) are the same in every list and read apart.
enum Kind : int { kInt, kText, kBase64 };

constexpr char kFullList[] =
    "SELECT filename, mime_type, created_date, transfer_state, is_outgoing, total_bytes, uti, "
    "transfer_name, start_date, is_sticker, hide_attachment, ck_sync_state, sr_ck_sync_state, "
    "ck_record_id, sr_ck_record_id, guid AS attach_guid, original_guid AS attach_original_guid, "
    "user_info, sticker_user_info, attribution_info, ck_server_change_token_blob, "
    "sr_ck_server_change_token_blob FROM attachment WHERE ROWID = ?1";
constexpr int kFullKinds[] = {kText, kText, kInt,  kInt,  kInt,   kInt,   kText,   kText,
                              kInt,  kInt,  kInt,  kInt,  kInt,   kText,  kText,   kText,
                              kText, kBase64, kBase64, kBase64, kBase64, kBase64};

// Stores whose message table lacks destination_caller_id.
constexpr char kMiddleList[] =
    "SELECT filename, mime_type, created_date, transfer_state, is_outgoing, total_bytes, "
    "hide_attachment, start_date, is_sticker, uti, transfer_name, guid AS attach_guid, user_info, "
    "sticker_user_info, attribution_info FROM attachment WHERE ROWID = ?1";
constexpr int kMiddleKinds[] = {kText, kText, kInt, kInt, kInt, kInt, kInt, kInt,
                                kInt,  kText, kText, kText, kBase64, kBase64, kBase64};

// The oldest stores have only these columns.
constexpr char kShortList[] =
    "SELECT filename, mime_type, created_date, transfer_state, is_outgoing, total_bytes, start_date, "
    "uti, transfer_name, guid AS attach_guid, user_info FROM attachment WHERE ROWID = ?1";
constexpr int kShortKinds[] = {kText, kText, kInt, kInt, kInt, kInt, kInt, kText, kText, kText, kBase64};

constexpr int kTransferNameColumn[] = {7, 10, 8};  // full, middle, short

// The file's path inside its domain: the text after the first "/", except
// that a home-folder sign or the absolute home folder is dropped whole (an
// absolute "/var/mobile/Library/SMS/..." would otherwise hash as
// "var/mobile/Library/SMS/...").
std::string RelativeMediaPath(const std::string& filename) {
  static const std::string kHome = "~/";
  static const std::string kAbsoluteHome = "/var/mobile/";
  if (filename.compare(0, kHome.size(), kHome) == 0) return filename.substr(kHome.size());
  if (filename.compare(0, kAbsoluteHome.size(), kAbsoluteHome) == 0) return filename.substr(kAbsoluteHome.size());
  return filename.substr(filename.find('/') + 1);
}

std::string Base64Column(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  int count = sqlite3_column_bytes(statement, column);
  if (!bytes || count <= 0) return "";
  return base64_encode(static_cast<const unsigned char*>(bytes), static_cast<unsigned int>(count));
}

}  // namespace

SmsAttachmentReader::SmsAttachmentReader(sqlite3* smsDb, const std::string& backupDir, bool newSchema)
    : db_(smsDb), backupDir_(backupDir), newSchema_(newSchema) {}

int SmsAttachmentReader::Prepare() {
  if (statement_) return kResultOk;
  if (unpreparable_) return kResultPrepareFailed;
  // The list of the store's version as it stands; when its columns are not
  // all there, the oldest list, with any column missing from that too read
  // as NULL.
  statement_ = StoreQuery(db_, newSchema_ ? kFullList : kMiddleList, "sms attachment", MissingColumns::kFail);
  if (statement_) {
    kinds_ = newSchema_ ? kFullKinds : kMiddleKinds;
    columns_ = newSchema_ ? 22 : 15;
    return kResultOk;
  }
  statement_ = StoreQuery(db_, kShortList, "sms attachment");
  if (!statement_) {
    // Neither the store's schema nor its table look-ups change during a
    // read: the answer holds for every later attachment.
    unpreparable_ = true;
    return kResultPrepareFailed;
  }
  kinds_ = kShortKinds;
  columns_ = 11;
  return kResultOk;
}

int SmsAttachmentReader::TypeOfSuffix(const std::string& suffix) {
  auto known = types_.find(suffix);
  if (known != types_.end()) return known->second;
  int code = GetBackupFileType(suffix, kMatchFileSuffix);
  int type = (code >= 1 && code <= 3) ? code : 4;
  types_.emplace(suffix, type);
  return type;
}

int SmsAttachmentReader::Read(long long attachmentRowId, TableBasic& record) {
  int rc = Prepare();
  if (rc != kResultOk) return rc;
  statement_.Reset();
  statement_.BindInt(1, attachmentRowId);
  // No such row: every key with an empty value, no column is read.
  const bool row = statement_.Next();
  if (const int failed = statement_.code()) {
    statement_.Reset();
    return failed;
  }
  sqlite3_stmt* st = statement_.get();

  std::string filename = row ? GetSqliteColumnText(st, 0) : "";
  record.texts.emplace_back("mime_type", row ? GetSqliteColumnText(st, 1) : "");
  std::string transferName;
  const int transferColumn =
      kinds_ == kFullKinds ? kTransferNameColumn[0] : kinds_ == kMiddleKinds ? kTransferNameColumn[1] : kTransferNameColumn[2];
  for (int i = 2; i < columns_; ++i) {
    std::string name = GetSqliteColumnName(st, i);
    switch (kinds_[i]) {
      case kInt:
        record.integers.emplace_back(std::move(name), row ? sqlite3_column_int64(st, i) : 0);
        break;
      case kText: {
        std::string text = row ? GetSqliteColumnText(st, i) : "";
        if (i == transferColumn) transferName = text;
        record.texts.emplace_back(std::move(name), std::move(text));
        break;
      }
      case kBase64:
        record.texts.emplace_back(std::move(name), row ? Base64Column(st, i) : "");
        break;
    }
  }
  statement_.Reset();

  if (filename.empty()) {
    record.texts.emplace_back("media_path", "");
    record.texts.emplace_back("media_backup_path", "");
  } else {
    size_t slash = filename.find('/');
    if (slash != std::string::npos && slash + 1 < filename.size()) {
      std::string backupName = DeviceFileName2BackupName("MediaDomain", RelativeMediaPath(filename));
      record.texts.emplace_back("media_path", filename);
      record.texts.emplace_back("media_backup_path", GetBackupFilePath(backupDir_, backupName));
    }
  }

  size_t dot = transferName.rfind('.');
  record.integers.emplace_back("type", dot == std::string::npos ? 0 : TypeOfSuffix(transferName.substr(dot)));
  return kResultOk;
}

int SearchSMSAttachmentDataExtend(sqlite3* smsDb, sqlite3*, const std::string& backupDir,
                                  const std::string& attachmentRowId, bool newSchema, TableBasic& record) {
  try {
    // The id arrives as text; one that is not a whole number names no row.
    char* end = nullptr;
    long long id = std::strtoll(attachmentRowId.c_str(), &end, 10);
    bool number = !attachmentRowId.empty() && end && *end == '\0';
    SmsAttachmentReader reader(smsDb, backupDir, newSchema);
    return reader.Read(number ? id : -1, record);
  } catch (...) {
    return kResultStepFailed;
  }
}

int GetMediaBackupPath(sqlite3* manifestDb, const std::string& backupDir, const std::string& relativePath,
                       std::string& backupPath) {
  std::string fileId;
  const int rc = FindManifestFileId(manifestDb, relativePath, fileId);
  if (rc != kResultOk) return rc;
  backupPath = fileId.empty() ? "" : ManifestRowPath(backupDir, fileId);
  return kResultOk;
}
