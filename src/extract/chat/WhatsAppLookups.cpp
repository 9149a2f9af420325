#include "extract/chat/WhatsAppLookups.h"

#include "common/ResultCodes.h"
#include "common/SqliteRows.h"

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
  StoreQuery query(db, sql_, what_);
  if (!query) return loadCode_ = kResultPrepareFailed;
  return WalkRows(query, [&] {
    if (sqlite3_column_type(query.get(), 0) != SQLITE_NULL) {
      values_.emplace(RawColumnText(query.get(), 0), GetSqliteColumnText(query.get(), 1));
    }
    return kResultOk;
  });
}

const std::string* FirstValueIndex::Find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

int WhatsAppProfilePictures::Load(sqlite3* chatDb) {
  StoreQuery query(chatDb, kProfileQuery, "whatsapp profile pictures");
  return WalkRows(query, [&] {
    sqlite3_stmt* row = query.get();
    if (sqlite3_column_type(row, 0) == SQLITE_NULL) return kResultOk;
    WhatsAppProfilePicture picture;
    picture.ent = sqlite3_column_int64(row, 1);
    picture.opt = sqlite3_column_int64(row, 2);
    // The integer conversion truncates a fractional date toward zero.
    picture.requestDate = sqlite3_column_int64(row, 3);
    picture.path = GetSqliteColumnText(row, 4);
    picture.pictureId = GetSqliteColumnText(row, 5);
    rows_[RawColumnText(row, 0)].push_back(std::move(picture));
    return kResultOk;
  });
}

const std::vector<WhatsAppProfilePicture>& WhatsAppProfilePictures::Of(const std::string& jid) const {
  auto it = rows_.find(jid);
  return it == rows_.end() ? none_ : it->second;
}
