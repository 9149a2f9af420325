#include "extract/system/ContactReader.h"

#include <cstdio>
#include <map>
#include <utility>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/Common.h"
#include "pipeline/KoDealControl.h"

namespace {

// A walk over a whole address book runs the same few look-ups for every
// person; while SearchContactPerson runs, its thread keeps their prepared
// statements here instead of preparing them again per person.
class StatementCache {
 public:
  StatementCache() : previous_(active_) { active_ = this; }
  ~StatementCache() {
    active_ = previous_;
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
  }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  static StatementCache* Active() { return active_; }

  // The statement of `sql` on `db`, ready to bind; null when it does not
  // prepare (the handle's error then tells why).
  sqlite3_stmt* Get(sqlite3* db, const std::string& sql) {
    auto key = std::make_pair(db, sql);
    auto it = statements_.find(key);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return nullptr;
    }
    statements_.emplace(std::move(key), raw);
    return raw;
  }

 private:
  static thread_local StatementCache* active_;
  StatementCache* previous_;
  std::map<std::pair<sqlite3*, std::string>, sqlite3_stmt*> statements_;
};
thread_local StatementCache* StatementCache::active_ = nullptr;

// One use of a statement: a cached one is reset when the use ends (so a
// later finalise leaves the handle's last error alone), any other is
// finalised.
class Statement {
 public:
  Statement() = default;
  ~Statement() { Release(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  void Release() {
    if (stmt_ == nullptr) return;
    if (cached_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
  }
  int Prepare(sqlite3* db, const std::string& sql) {
    Release();
    if (StatementCache* cache = StatementCache::Active()) {
      stmt_ = cache->Get(db, sql);
      cached_ = true;
    } else {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        raw = nullptr;
      }
      stmt_ = raw;
      cached_ = false;
    }
    return stmt_ != nullptr ? kResultOk : kResultPrepareFailed;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

// Birthday and date values count seconds from 2001-01-01 UTC.
constexpr char kPersonQuery[] =
    "SELECT ROWID, First, Last, Middle, Organization, Department, Note, "
    "strftime('%m-%d-%Y %H:%M:%S',Birthday + 0978307200,'unixepoch','localtime'), "
    "JobTitle, Nickname, Prefix, Suffix, AlternateBirthday FROM ABPerson";
constexpr int kPersonColumns = 13;

constexpr char kValueQuery[] =
    "SELECT property, label, value, value FROM ABMultiValue "
    "WHERE record_id = ? AND (property = 3 OR property = 4 OR property = 22)";
constexpr char kRelatedNameQuery[] =
    "SELECT property, label, value, value FROM ABMultiValue "
    "WHERE record_id = ? AND property = 23";
constexpr char kDateQuery[] =
    "SELECT property, label, "
    "strftime('%m-%d-%Y %H:%M:%S',value + 0978307200,'unixepoch','localtime'), "
    "strftime('%m-%d-%Y %H:%M:%S',value + 0978307200,'unixepoch','localtime') "
    "FROM ABMultiValue WHERE record_id = ? AND property = 12";
constexpr char kEntryRowQuery[] =
    "SELECT label, UID FROM ABMultiValue WHERE record_id = ? AND property = ?";
constexpr char kEntryQuery[] =
    "SELECT key, value FROM ABMultiValueEntry WHERE parent_id = ? ORDER BY key ASC";
constexpr char kEntryKeyQuery[] = "SELECT value FROM ABMultiValueEntryKey WHERE rowid = ?";
constexpr char kLabelQuery[] = "SELECT value FROM ABMultiValueLabel WHERE rowid = ?";

constexpr char kFullImageQuery[] = "SELECT data FROM ABFullSizeImage WHERE record_id = ?";
constexpr char kThumbImageQuery[] = "SELECT data FROM ABThumbnailImage WHERE record_id = ?";

// Rows of [property, label number, value, value, label text] for one person.
// The rows are read before their labels are looked up, so that a failed
// look-up is the handle's last error (the driver logs its message).
int ReadValueRows(sqlite3* db, const char* sql, int64_t personId,
                  std::vector<std::vector<std::string>>& rows) {
  std::vector<std::pair<std::vector<std::string>, int64_t>> read;
  {
    Statement stmt;
    if (stmt.Prepare(db, sql) != kResultOk) return kResultPrepareFailed;
    if (sqlite3_bind_int64(stmt.get(), 1, personId) != SQLITE_OK) return kResultBindFailed;
    // A failed step ends the list like its last row.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      const int64_t label = sqlite3_column_int64(stmt.get(), 1);  // NULL reads as 0
      std::vector<std::string> row;
      for (int i = 0; i < 4; ++i) row.push_back(GetSqliteColumnText(stmt.get(), i));
      read.emplace_back(std::move(row), label);
    }
  }
  for (auto& entry : read) {
    int rc = SearchContactLabelInfo(db, entry.first, entry.second);
    if (rc != kResultOk) return rc;
    rows.push_back(std::move(entry.first));
  }
  return kResultOk;
}

// "0" Hebrew, "1" civil Islamic, "2" Chinese, "3" any other calendar.
std::string AlternateCalendarKind(const std::string& altBirthday) {
  if (altBirthday.find("hebrew") != std::string::npos) return "0";
  if (altBirthday.find("islamic-civil") != std::string::npos) return "1";
  if (altBirthday.find("chinese") != std::string::npos) return "2";
  return "3";
}

// One image kind of the images store. A store without its table (or whose
// query fails) must not cost the contacts: the person then has no image.
struct ImageKind {
  const char* query;
  const char* suffix;
  const char* table;
  bool usable = true;
};

void AppendImage(sqlite3* imagesDb, ImageKind& kind, int64_t personId,
                 std::vector<std::string>& baseTexts) {
  if (kind.usable) {
    int rc = SearchContactImgInfo(imagesDb, kind.query, personId, kind.suffix, baseTexts);
    if (rc == kResultOk) return;
    kind.usable = false;
    Log(3, "ERROR CODE : %d, fail to read contact images from %s, error msg : %s\n", rc,
        kind.table, sqlite3_errmsg(imagesDb));
  }
  baseTexts.push_back(ContactImagePath(personId, kind.suffix));
  baseTexts.push_back("0");
}

// A person as its row gave it: base texts 0 to 12 and the integer ROWID.
struct PersonRow {
  int64_t id = 0;
  ContactInfoExtend record;
};

int ReadPersonRows(sqlite3* addressBookDb, std::vector<PersonRow>& rows) {
  Statement stmt;
  if (stmt.Prepare(addressBookDb, kPersonQuery) != kResultOk) return kResultPrepareFailed;
  // A failed step ends the walk; the persons read before it stay.
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    PersonRow row;
    // Image names come from the integer ROWID, never from text.
    row.id = sqlite3_column_int64(stmt.get(), 0);
    for (int i = 0; i < kPersonColumns; ++i) {
      row.record.baseTexts.push_back(GetSqliteColumnText(stmt.get(), i));
    }
    rows.push_back(std::move(row));
  }
  return step == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

// Everything of one person but the images, in their fixed order; the first
// failed look-up ends it with its code.
int ReadLookups(sqlite3* addressBookDb, int64_t personId, ContactInfoExtend& person) {
  person.baseTexts.push_back(AlternateCalendarKind(person.baseTexts[kContactAltBirthday]));
  int rc = SearchContactInfo(addressBookDb, person, personId);
  if (rc == kResultOk) rc = SearchRelativeNameInfo(addressBookDb, person, personId);
  if (rc == kResultOk)
    rc = SearchContactMultiValueInfo(addressBookDb, person.addressRows, personId,
                                     kContactPropAddress);
  if (rc == kResultOk)
    rc = SearchContactMultiValueInfo(addressBookDb, person.imRows, personId, kContactPropIm);
  if (rc == kResultOk)
    rc = SearchContactMultiValueInfo(addressBookDb, person.socialRows, personId,
                                     kContactPropSocial);
  if (rc == kResultOk) rc = SearchDateInfo(addressBookDb, person, personId);
  return rc;
}

// One read transaction on a handle for the length of the walk, so the
// store's file lock is taken once, not once per statement (several times
// faster on a large address book). A handle already inside a transaction
// is left as it is.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    open_ = db_ != nullptr && sqlite3_get_autocommit(db_) != 0 &&
            sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadTransaction() { End(); }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

  void End() {
    if (!open_) return;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    open_ = false;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

}  // namespace

std::string ContactImagePath(int64_t personId, const std::string& suffix) {
  return s_temp_folder + "/" + std::to_string(personId) + suffix;
}

int SearchContactPerson(sqlite3* addressBookDb, sqlite3* imagesDb,
                        std::vector<ContactInfoExtend>& out) {
  try {
    StatementCache cache;
    ReadTransaction bookRead(addressBookDb);
    ReadTransaction imagesRead(imagesDb);
    // Persons are read first so that no statement of the walk is open when
    // a look-up fails: its message stays the handle's last error.
    std::vector<PersonRow> rows;
    const int rowsRc = ReadPersonRows(addressBookDb, rows);
    if (rowsRc == kResultPrepareFailed) return rowsRc;
    ImageKind full{kFullImageQuery, ".jpg", "ABFullSizeImage"};
    ImageKind thumb{kThumbImageQuery, ".thumb", "ABThumbnailImage"};
    for (PersonRow& row : rows) {
      if (StopRequested()) return kResultStopped;
      ContactInfoExtend person = row.record;
      const int rc = ReadLookups(addressBookDb, row.id, person);
      if (rc != kResultOk) {
        // Ending the transactions clears the handle's error, which the
        // driver logs: run the failing look-ups once more outside them.
        bookRead.End();
        imagesRead.End();
        ReadLookups(addressBookDb, row.id, row.record);
        return rc;
      }
      AppendImage(imagesDb, full, row.id, person.baseTexts);
      AppendImage(imagesDb, thumb, row.id, person.baseTexts);
      out.push_back(std::move(person));
    }
    return rowsRc;
  } catch (const std::exception& e) {
    Log(3, "SearchContactPerson: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchContactPerson: unknown exception\n");
  }
  return kResultStepFailed;
}

int SearchContactInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId) {
  return ReadValueRows(db, kValueQuery, personId, person.valueRows);
}

int SearchRelativeNameInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId) {
  return ReadValueRows(db, kRelatedNameQuery, personId, person.relatedNameRows);
}

int SearchDateInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId) {
  return ReadValueRows(db, kDateQuery, personId, person.dateRows);
}

int SearchContactMultiValueInfo(sqlite3* db, std::vector<std::vector<std::string>>& rows,
                                int64_t personId, int property) {
  struct EntryRow {
    std::string labelText;
    int64_t label = 0;
    int64_t uid = 0;
  };
  std::vector<EntryRow> read;
  {
    Statement stmt;
    if (stmt.Prepare(db, kEntryRowQuery) != kResultOk) return kResultPrepareFailed;
    if (sqlite3_bind_int64(stmt.get(), 1, personId) != SQLITE_OK ||
        sqlite3_bind_int(stmt.get(), 2, property) != SQLITE_OK) {
      return kResultBindFailed;
    }
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      EntryRow entry;
      entry.label = sqlite3_column_int64(stmt.get(), 0);  // NULL reads as 0
      entry.uid = sqlite3_column_int64(stmt.get(), 1);
      entry.labelText = GetSqliteColumnText(stmt.get(), 0);
      read.push_back(std::move(entry));
    }
  }
  for (const EntryRow& entry : read) {
    std::vector<std::string> row{entry.labelText};
    int rc = SearchContactLabelInfo(db, row, entry.label);
    if (rc == kResultOk) rc = SearchContactEntryAndKey(db, row, entry.uid);
    if (rc != kResultOk) return rc;
    rows.push_back(std::move(row));
  }
  return kResultOk;
}

int SearchContactEntryAndKey(sqlite3* db, std::vector<std::string>& row, int64_t multiValueId) {
  Statement entries;
  Statement key;
  if (entries.Prepare(db, kEntryQuery) != kResultOk ||
      key.Prepare(db, kEntryKeyQuery) != kResultOk) {
    return kResultPrepareFailed;
  }
  if (sqlite3_bind_int64(entries.get(), 1, multiValueId) != SQLITE_OK) return kResultBindFailed;
  while (sqlite3_step(entries.get()) == SQLITE_ROW) {
    sqlite3_reset(key.get());
    if (sqlite3_bind_int64(key.get(), 1, sqlite3_column_int64(entries.get(), 0)) != SQLITE_OK) {
      return kResultBindFailed;
    }
    // An entry whose key has no name ends the entries of this value.
    if (sqlite3_step(key.get()) != SQLITE_ROW) break;
    row.push_back(GetSqliteColumnText(key.get(), 0) + ":" + GetSqliteColumnText(entries.get(), 1));
  }
  return kResultOk;
}

int SearchContactLabelInfo(sqlite3* db, std::vector<std::string>& row, int64_t labelId) {
  Statement stmt;
  if (stmt.Prepare(db, kLabelQuery) != kResultOk) return kResultPrepareFailed;
  if (sqlite3_bind_int64(stmt.get(), 1, labelId) != SQLITE_OK) return kResultBindFailed;
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    row.push_back(GetSqliteColumnText(stmt.get(), 0));
  } else if (rc == SQLITE_DONE) {
    row.push_back("label_default");
  } else {
    return kResultStepFailed;
  }
  return kResultOk;
}

int SearchContactImgInfo(sqlite3* imagesDb, const std::string& query, int64_t personId,
                         const std::string& suffix, std::vector<std::string>& baseTexts) {
  Statement stmt;
  if (stmt.Prepare(imagesDb, query) != kResultOk) return kResultPrepareFailed;
  if (sqlite3_bind_int64(stmt.get(), 1, personId) != SQLITE_OK) return kResultBindFailed;
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return kResultStepFailed;

  const std::string path = ContactImagePath(personId, suffix);
  size_t written = 0;
  if (rc == SQLITE_ROW) {
    // Only the first row counts; a person has one image of each kind.
    const void* data = sqlite3_column_blob(stmt.get(), 0);
    const int bytes = sqlite3_column_bytes(stmt.get(), 0);
    if (data != nullptr && bytes > 0) {
      FILE* file = std::fopen(path.c_str(), "wb");
      if (file != nullptr) {
        written = std::fwrite(data, 1, static_cast<size_t>(bytes), file);
        if (std::fclose(file) != 0) written = 0;
      }
      // The host opens the file by its size: never claim bytes not on disk.
      if (written != static_cast<size_t>(bytes)) {
        Log(3, "ERROR CODE : %d, fail to write contact image %s, %zu of %d bytes written\n", 6,
            path.c_str(), written, bytes);
      }
    }
  }
  baseTexts.push_back(path);
  baseTexts.push_back(std::to_string(written));
  return kResultOk;
}
