#include "extract/system/ContactReader.h"

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/Common.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

// A walk over a whole address book runs the same few look-ups for every
// person; while SearchContactPerson runs, its thread keeps their prepared
// statements here instead of preparing them again per person.
class StatementCache {
 public:
  StatementCache() : previous_(active_) { active_ = this; }
  ~StatementCache() { active_ = previous_; }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  static StatementCache* Active() { return active_; }

  // The query of `sql` on `db`, ready to bind; one that does not prepare
  // (a table the store lacks) stays unprepared, logged once when `logFailure`.
  StoreQuery* Get(sqlite3* db, const std::string& sql, const char* what, bool logFailure) {
    auto key = std::make_pair(db, sql);
    auto it = queries_.find(key);
    if (it != queries_.end()) return it->second.get();
    auto query = std::make_unique<StoreQuery>(db, sql, what);
    if (!*query && logFailure) {
      Log(3, "ERROR CODE : %d, fail to prepare %s, error msg : %s\n", kResultPrepareFailed, what,
          db ? sqlite3_errmsg(db) : "no database");
    }
    return queries_.emplace(std::move(key), std::move(query)).first->second.get();
  }

 private:
  static thread_local StatementCache* active_;
  StatementCache* previous_;
  std::map<std::pair<sqlite3*, std::string>, std::unique_ptr<StoreQuery>> queries_;
};
thread_local StatementCache* StatementCache::active_ = nullptr;

// One use of a query: a cached one is reset when the use ends, any other
// is finalised.
class Statement {
 public:
  Statement() = default;
  ~Statement() { Release(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  StoreQuery& operator*() const { return *query_; }
  StoreQuery* operator->() const { return query_; }
  void Release() {
    if (query_ && !owned_) query_->Reset();
    owned_.reset();
    query_ = nullptr;
  }
  // `logFailure`: a statement that does not prepare is a failure worth a
  // log line (not so an optional image table).
  int Prepare(sqlite3* db, const std::string& sql, const char* what, bool logFailure = true) {
    Release();
    if (StatementCache* cache = StatementCache::Active()) {
      query_ = cache->Get(db, sql, what, logFailure);
    } else {
      owned_ = std::make_unique<StoreQuery>(db, sql, what);
      query_ = owned_.get();
    }
    return query_->PrepareCode();
  }

 private:
  StoreQuery* query_ = nullptr;
  std::unique_ptr<StoreQuery> owned_;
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
// A failed step keeps the rows read before it; a label that cannot be
// looked up leaves its row with an empty label text. Returns 0 or the
// first failure's code.
int ReadValueRows(sqlite3* db, const char* sql, const char* what, int64_t personId,
                  std::vector<std::vector<std::string>>& rows) {
  std::vector<std::pair<std::vector<std::string>, int64_t>> read;
  int first = kResultOk;
  {
    Statement stmt;
    if (stmt.Prepare(db, sql, what) != kResultOk) return kResultPrepareFailed;
    if (stmt->BindInt(1, personId) != kResultOk) return kResultBindFailed;
    first = WalkRows(*stmt, [&] {
      sqlite3_stmt* st = stmt->get();
      const int64_t label = sqlite3_column_int64(st, 1);  // NULL reads as 0
      std::vector<std::string> row;
      for (int i = 0; i < 4; ++i) row.push_back(GetSqliteColumnText(st, i));
      read.emplace_back(std::move(row), label);
      return kResultOk;
    });
  }
  for (auto& entry : read) {
    int rc = SearchContactLabelInfo(db, entry.first, entry.second);
    if (rc != kResultOk) {
      entry.first.push_back("");
      KeepFirstFailure(first, rc);
    }
    rows.push_back(std::move(entry.first));
  }
  return first;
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

// Only a query that does not prepare (no such table) switches the kind off;
// a row that cannot be read costs that person's image (kept in `failure`).
void AppendImage(sqlite3* imagesDb, ImageKind& kind, int64_t personId,
                 std::vector<std::string>& baseTexts, int& failure) {
  if (kind.usable) {
    int rc = SearchContactImgInfo(imagesDb, kind.query, personId, kind.suffix, baseTexts);
    if (rc == kResultOk) return;
    if (rc == kResultPrepareFailed) {
      kind.usable = false;
      Log(3, "ERROR CODE : %d, fail to read contact images from %s, error msg : %s\n", rc,
          kind.table, imagesDb ? sqlite3_errmsg(imagesDb) : "no images store");
    } else {
      Log(3, "ERROR CODE : %d, fail to read the contact image of %lld from %s\n", rc,
          static_cast<long long>(personId), kind.table);
      KeepFirstFailure(failure, rc);
    }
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
  if (stmt.Prepare(addressBookDb, kPersonQuery, "contact persons") != kResultOk) return kResultPrepareFailed;
  // A failed step ends the walk; the persons read before it stay.
  return WalkRows(*stmt, [&] {
    sqlite3_stmt* st = stmt->get();
    PersonRow row;
    // Image names come from the integer ROWID, never from text.
    row.id = sqlite3_column_int64(st, 0);
    for (int i = 0; i < kPersonColumns; ++i) row.record.baseTexts.push_back(GetSqliteColumnText(st, i));
    rows.push_back(std::move(row));
    return kResultOk;
  });
}

// Everything of one person but the images, in their fixed order. A look-up
// that fails costs only its own rows: the others still run. Returns 0 or
// the first failure's code.
int ReadLookups(sqlite3* addressBookDb, int64_t personId, ContactInfoExtend& person) {
  person.baseTexts.push_back(AlternateCalendarKind(person.baseTexts[kContactAltBirthday]));
  int first = kResultOk;
  KeepFirstFailure(first, SearchContactInfo(addressBookDb, person, personId));
  KeepFirstFailure(first, SearchRelativeNameInfo(addressBookDb, person, personId));
  KeepFirstFailure(first, SearchContactMultiValueInfo(addressBookDb, person.addressRows, personId, kContactPropAddress));
  KeepFirstFailure(first, SearchContactMultiValueInfo(addressBookDb, person.imRows, personId, kContactPropIm));
  KeepFirstFailure(first, SearchContactMultiValueInfo(addressBookDb, person.socialRows, personId, kContactPropSocial));
  KeepFirstFailure(first, SearchDateInfo(addressBookDb, person, personId));
  return first;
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
    // Persons are read first, then their look-ups one person at a time.
    std::vector<PersonRow> rows;
    int failure = ReadPersonRows(addressBookDb, rows);
    if (failure == kResultPrepareFailed) return failure;
    ImageKind full{kFullImageQuery, ".jpg", "ABFullSizeImage"};
    ImageKind thumb{kThumbImageQuery, ".thumb", "ABThumbnailImage"};
    for (PersonRow& row : rows) {
      if (StopRequested()) return kResultStopped;
      ContactInfoExtend person = std::move(row.record);
      const int rc = ReadLookups(addressBookDb, row.id, person);
      if (rc != kResultOk) {
        Log(3, "ERROR CODE : %d, fail to search contact values of person %lld\n", rc,
            static_cast<long long>(row.id));
        KeepFirstFailure(failure, rc);
      }
      AppendImage(imagesDb, full, row.id, person.baseTexts, failure);
      AppendImage(imagesDb, thumb, row.id, person.baseTexts, failure);
      out.push_back(std::move(person));
    }
    return failure;
  } catch (const std::exception& e) {
    Log(3, "SearchContactPerson: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchContactPerson: unknown exception\n");
  }
  return kResultStepFailed;
}

int SearchContactInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId) {
  return ReadValueRows(db, kValueQuery, "contact values", personId, person.valueRows);
}

int SearchRelativeNameInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId) {
  return ReadValueRows(db, kRelatedNameQuery, "contact related names", personId, person.relatedNameRows);
}

int SearchDateInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId) {
  return ReadValueRows(db, kDateQuery, "contact dates", personId, person.dateRows);
}

int SearchContactMultiValueInfo(sqlite3* db, std::vector<std::vector<std::string>>& rows,
                                int64_t personId, int property) {
  struct EntryRow {
    std::string labelText;
    int64_t label = 0;
    int64_t uid = 0;
  };
  std::vector<EntryRow> read;
  int first = kResultOk;
  {
    Statement stmt;
    if (stmt.Prepare(db, kEntryRowQuery, "contact entry rows") != kResultOk) return kResultPrepareFailed;
    if (stmt->BindInt(1, personId) != kResultOk || stmt->BindInt(2, property) != kResultOk) {
      return kResultBindFailed;
    }
    first = WalkRows(*stmt, [&] {
      sqlite3_stmt* st = stmt->get();
      EntryRow entry;
      entry.label = sqlite3_column_int64(st, 0);  // NULL reads as 0
      entry.uid = sqlite3_column_int64(st, 1);
      entry.labelText = GetSqliteColumnText(st, 0);
      read.push_back(std::move(entry));
      return kResultOk;
    });
  }
  for (const EntryRow& entry : read) {
    std::vector<std::string> row{entry.labelText};
    int rc = SearchContactLabelInfo(db, row, entry.label);
    if (rc != kResultOk) {
      row.push_back("");
      KeepFirstFailure(first, rc);
    }
    KeepFirstFailure(first, SearchContactEntryAndKey(db, row, entry.uid));
    rows.push_back(std::move(row));
  }
  return first;
}

int SearchContactEntryAndKey(sqlite3* db, std::vector<std::string>& row, int64_t multiValueId) {
  Statement entries;
  Statement key;
  if (entries.Prepare(db, kEntryQuery, "contact entries") != kResultOk ||
      key.Prepare(db, kEntryKeyQuery, "contact entry keys") != kResultOk) {
    return kResultPrepareFailed;
  }
  if (entries->BindInt(1, multiValueId) != kResultOk) return kResultBindFailed;
  int first = kResultOk;
  while (entries->Next()) {
    key->Reset();
    if (key->BindInt(1, sqlite3_column_int64(entries->get(), 0)) != kResultOk) return kResultBindFailed;
    const bool named = key->Next();
    // A key that cannot be read costs its entry; one without a name ends
    // the entries of this value.
    if (const int failed = key->code()) {
      KeepFirstFailure(first, failed);
      continue;
    }
    if (!named) return first;
    row.push_back(GetSqliteColumnText(key->get(), 0) + ":" + GetSqliteColumnText(entries->get(), 1));
  }
  KeepFirstFailure(first, entries->code());
  return first;
}

int SearchContactLabelInfo(sqlite3* db, std::vector<std::string>& row, int64_t labelId) {
  Statement stmt;
  if (stmt.Prepare(db, kLabelQuery, "contact labels") != kResultOk) return kResultPrepareFailed;
  if (stmt->BindInt(1, labelId) != kResultOk) return kResultBindFailed;
  const bool found = stmt->Next();
  if (const int failed = stmt->code()) return failed;
  row.push_back(found ? GetSqliteColumnText(stmt->get(), 0) : "label_default");
  return kResultOk;
}

int SearchContactImgInfo(sqlite3* imagesDb, const std::string& query, int64_t personId,
                         const std::string& suffix, std::vector<std::string>& baseTexts) {
  Statement stmt;
  if (stmt.Prepare(imagesDb, query, "contact images", false) != kResultOk) return kResultPrepareFailed;
  if (stmt->BindInt(1, personId) != kResultOk) return kResultBindFailed;
  const bool row = stmt->Next();
  if (const int failed = stmt->code()) return failed;

  const std::string path = ContactImagePath(personId, suffix);
  size_t written = 0;
  if (row) {
    // Only the first row counts; a person has one image of each kind.
    const void* data = sqlite3_column_blob(stmt->get(), 0);
    const int bytes = sqlite3_column_bytes(stmt->get(), 0);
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
