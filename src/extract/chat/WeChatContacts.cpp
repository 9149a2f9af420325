#include "extract/chat/WeChatContacts.h"

#include <exception>
#include <vector>

#include "common/BackupFiles.h"
#include "common/ResultCodes.h"
#include "extract/system/NoteBody.h"
#include "common/StoreQuery.h"

namespace {

constexpr char kBasicInfoSql[] = "SELECT dbContactRemark AS name, type, dbContactChatRoom FROM Friend WHERE userName = ?";
constexpr char kContactNameSql[] = "SELECT dbContactRemark FROM Friend WHERE userName = ?";

// Column `column` of the row the statement stands on; empty and `isNull`
// for NULL. Never called after a step that ended the rows.
std::vector<unsigned char> BlobAt(sqlite3_stmt* stmt, int column, bool& isNull) {
  isNull = sqlite3_column_type(stmt, column) == SQLITE_NULL;
  std::vector<unsigned char> bytes;
  if (isNull) return bytes;
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  if (data && size > 0) bytes.assign(data, data + size);
  return bytes;
}

// Steps the user's Friend row of `query` (`userName` bound): 0 with
// `found`; 3, 4 or 6 (the step failed).
int StepUser(StoreQuery& query, const std::string& userName, bool& found) {
  found = false;
  if (!query) return query.PrepareCode();
  if (query.BindText(1, userName) != kResultOk) return kResultBindFailed;
  found = query.Next();
  return query.code();
}

// The contact's name from its Friend row: 0 with `hasName` when the row has
// a remark; else the failing code (a group's member names gathered before
// a failed member look-up still count).
int NameOf(sqlite3* contactDb, const std::string& userName, std::string& name, bool& hasName) {
  StoreQuery query(contactDb, kBasicInfoSql, "wechat contact");
  bool row = false;
  const int rc = StepUser(query, userName, row);
  if (!row) return rc;
  sqlite3_stmt* stmt = query.get();
  bool remarkNull = true;
  const std::vector<unsigned char> remark = BlobAt(stmt, 0, remarkNull);
  uint64_t length = 0;
  if (remarkNull || !ReadWeChatFirstField(remark.data(), remark.size(), name, length)) return kResultOk;
  hasName = true;
  if (length != 0) return kResultOk;
  // No name of its own: a group named by its members.
  bool roomNull = true;
  const std::vector<unsigned char> room = BlobAt(stmt, 2, roomNull);
  return GetWeChatContactName(contactDb, roomNull ? nullptr : reinterpret_cast<const char*>(room.data()),
                              room.size(), name);
}

int BasicInfo(sqlite3* contactDb, const std::string& backupDir, const std::string& userMd5,
              const std::string& chatHash, const std::string& userName, bool withHeadImage, WeChatPairs& fields,
              bool& found) {
  // Skipped accounts are told by their user name alone, so a contact store
  // that cannot be read costs only the name.
  if (IsSkippedWeChatAccount(userName)) return kResultOk;
  found = true;
  std::string name;
  bool hasName = false;
  const int rc = NameOf(contactDb, userName, name, hasName);
  if (hasName) fields.emplace_back("name", name);

  if (withHeadImage) {
    const std::string relative = "share/" + userMd5 + "/session/headImg/" + chatHash + ".pic";
    fields.emplace_back("head_backup",
                        GetBackupFilePath(backupDir, DeviceFileName2BackupName(kWeChatGroupDomain, relative)));
    fields.emplace_back("head_img", relative);
  }
  return rc;
}

int ContactNames(sqlite3* contactDb, const char* blob, unsigned long blobLength, std::string& names) {
  if (!blob) return kResultOk;
  std::string list;
  uint64_t length = 0;
  if (!ReadWeChatFirstField(reinterpret_cast<const unsigned char*>(blob), blobLength, list, length)) {
    return kResultOk;
  }
  list += ';';  // so the last member is terminated too
  std::string member;
  for (char c : list) {
    if (c != ';') {
      member += c;
      continue;
    }
    if (!member.empty()) {  // two ";" in a row name nobody
      std::string name;
      int rc = SearchWeChatContactName(contactDb, member, name);
      if (rc != kResultOk) return rc;
      if (!name.empty()) names += name + ";";
    }
    member.clear();
  }
  return kResultOk;
}

int ContactName(sqlite3* contactDb, const std::string& userName, std::string& name) {
  StoreQuery query(contactDb, kContactNameSql, "wechat contact name");
  bool row = false;
  const int rc = StepUser(query, userName, row);
  if (rc != kResultOk) return rc;
  std::string found;
  if (row) {
    bool isNull = true;
    const std::vector<unsigned char> remark = BlobAt(query.get(), 0, isNull);
    uint64_t length = 0;
    if (isNull || !ReadWeChatFirstField(remark.data(), remark.size(), found, length)) found.clear();
  }
  name = found;
  return kResultOk;
}

}  // namespace

bool ReadWeChatFirstField(const unsigned char* data, size_t size, std::string& text, uint64_t& statedLength) {
  text.clear();
  statedLength = 0;
  if (!data || size < 2) return false;
  const unsigned char* end = data + size;
  int lengthBytes = 0;
  const uint64_t length = VarToInt_little_endian(data + 1, end, lengthBytes);
  if (lengthBytes == 0) return false;
  const size_t start = 1 + static_cast<size_t>(lengthBytes);
  const size_t left = size - start;
  statedLength = length;
  text.assign(reinterpret_cast<const char*>(data + start), length < left ? static_cast<size_t>(length) : left);
  return true;
}

bool IsSkippedWeChatAccount(const std::string& userName) {
  if (userName.size() >= 4 && userName.compare(0, 3, "gh_") == 0) return true;
  return userName == "newsapp" || userName == "qqmail" || userName == "lbsapp" || userName == "shakeapp" ||
         userName == "brandsessionholder";
}

int SearchWeChatBasicInfo(sqlite3* contactDb, const std::string& backupDir, const std::string& userMd5,
                          const std::string& chatHash, const std::string& userName, bool withHeadImage,
                          WeChatPairs& fields, bool& found) {
  try {
    return BasicInfo(contactDb, backupDir, userMd5, chatHash, userName, withHeadImage, fields, found);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}

int GetWeChatContactName(sqlite3* contactDb, const char* blob, unsigned long blobLength, std::string& names) {
  try {
    return ContactNames(contactDb, blob, blobLength, names);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}

int SearchWeChatContactName(sqlite3* contactDb, const std::string& userName, std::string& name) {
  try {
    return ContactName(contactDb, userName, name);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}
