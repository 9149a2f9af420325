#include "extract/chat/WhatsAppLookups.h"

#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/PreparedStatement.h"

namespace {

constexpr char kProfileQuery[] =
    "SELECT ZJID, Z_ENT, Z_OPT, ZREQUESTDATE, ZPATH, ZPICTUREID FROM ZWAPROFILEPICTUREITEM";

}  // namespace

std::string RawColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

int FirstValueIndex::Load(sqlite3* db) {
  if (loaded_) return loadCode_;
  loaded_ = true;
  PreparedStatement stmt = PrepareStatement(db, sql_);
  if (!stmt) return loadCode_ = kResultPrepareFailed;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) continue;
    values_.emplace(RawColumnText(stmt.get(), 0), GetSqliteColumnText(stmt.get(), 1));
  }
  return rc == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

const std::string* FirstValueIndex::Find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

int WhatsAppProfilePictures::Load(sqlite3* chatDb) {
  PreparedStatement stmt = PrepareStatement(chatDb, kProfileQuery);
  if (!stmt) return kResultPrepareFailed;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) continue;
    WhatsAppProfilePicture row;
    row.ent = sqlite3_column_int64(stmt.get(), 1);
    row.opt = sqlite3_column_int64(stmt.get(), 2);
    // The integer conversion truncates a fractional date toward zero.
    row.requestDate = sqlite3_column_int64(stmt.get(), 3);
    row.path = GetSqliteColumnText(stmt.get(), 4);
    row.pictureId = GetSqliteColumnText(stmt.get(), 5);
    rows_[RawColumnText(stmt.get(), 0)].push_back(std::move(row));
  }
  return rc == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

const std::vector<WhatsAppProfilePicture>& WhatsAppProfilePictures::Of(const std::string& jid) const {
  auto it = rows_.find(jid);
  return it == rows_.end() ? none_ : it->second;
}
