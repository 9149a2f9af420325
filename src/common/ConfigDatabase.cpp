#include "common/ConfigDatabase.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "api/PackageGlobals.h"
#include "backup/ReadOnlyStore.h"
#include "common/PreparedStatement.h"
#include "common/SqliteRows.h"

namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

// The folder followed directly by the file name, as the host's
// configuration has always been found.
std::string ConfigPath(const std::string& folder) { return folder + "/KoConfiger.db"; }

// Read-only and immutable: a missing database is never created in the
// host's folder, and nothing (no lock, no "-shm") is written beside it.
DbPtr OpenConfig(const std::string& folder) {
  sqlite3* raw = nullptr;
  salvage_backup::OpenImmutableStore(ConfigPath(folder), &raw);
  return DbPtr(raw);
}

// Every file of a backup is typed through these look-ups, several per file:
// each thread keeps its read-only connection and prepared statements instead
// of opening the database again for every question.
struct ConfigCache {
  std::string folder;
  DbPtr db;
  std::map<const char*, PreparedStatement> statements;  // keyed by the fixed SQL texts below
};

// The prepared `sql` on this thread's connection to the configuration
// database of `folder`, reset and unbound; null when the database cannot be
// opened (tried again next time) or `sql` does not prepare.
sqlite3_stmt* CachedStatement(const std::string& folder, const char* sql) {
  thread_local ConfigCache cache;
  if (!cache.db || cache.folder != folder) {
    cache.statements.clear();
    cache.db = OpenConfig(folder);
    cache.folder = folder;
    if (!cache.db) return nullptr;
  }
  auto found = cache.statements.find(sql);
  if (found == cache.statements.end()) {
    PreparedStatement stmt = PrepareStatement(cache.db.get(), sql);
    if (!stmt) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(cache.db.get()));
      return nullptr;
    }
    found = cache.statements.emplace(sql, std::move(stmt)).first;
  }
  return found->second.get();
}

// Leaves a cached statement ready for its next use, holding no read lock.
struct ResetAfterUse {
  sqlite3_stmt* stmt;
  ~ResetAfterUse() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// First column of the first row of `sql` with `text` bound to ?1, or 37.
int LookUpOne(const char* sql, const std::string& text) {
  sqlite3_stmt* stmt = CachedStatement(s_config_folder, sql);
  if (stmt == nullptr) return kTypeNotFound;
  ResetAfterUse reset{stmt};
  sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt) != SQLITE_ROW) return kTypeNotFound;
  return sqlite3_column_int(stmt, 0);  // NULL reads as 0
}

// The four questions the classification and the media report ask.
struct Question {
  const char* sql;     // the question as SQL, ?1 the text
  const char* table;
  const char* column;  // the column the text is compared with
  const char* answer;  // the column answered
};
constexpr Question kQuestions[] = {
    {"select type_code from use_file_type where file_suffix = ?1", "use_file_type", "file_suffix", "type_code"},
    {"select type_code from use_file_type where relative_path = ?1", "use_file_type", "relative_path", "type_code"},
    {"select type_code from use_file_type where filename = ?1", "use_file_type", "filename", "type_code"},
    {"select type from domain_type where domain_text = ?1", "domain_type", "domain_text", "type"},
};
constexpr int kDomainQuestion = 3;
static_assert(kMatchFileSuffix == 0 && kMatchRelativePath == 1 && kMatchFilename == 2, "questions by kind");

// A bound text compares with the column as plain bytes of text values
// only under text affinity and under none.
bool ComparesAsText(const char* declared) {
  const std::string affinity = SqlAffinityOf(declared);
  return affinity == "TEXT" || affinity == "BLOB";
}

// One question's answers, read once.
struct Answers {
  enum class Mode { kMap, kFailed, kAskEachTime };
  Mode mode = Mode::kFailed;
  std::unordered_map<std::string, int> first;  // text -> answer of its first row
  std::string error;                           // kFailed: SQLite's message
};

// The configuration's rules for one package. A table is small and fixed
// for a package, so each question's rows are read once: the answer of the
// first row (in table order, as the question's own scan finds it) for
// every text. A column that does not compare as plain binary text (another
// collation, a numeric affinity) keeps asking SQLite each time, so every
// answer stays what the question gives.
struct ConfigRules {
  bool opened = false;
  Answers answers[4];
};

Answers ReadAnswers(sqlite3* db, const Question& question) {
  Answers answers;
  PreparedStatement asked = PrepareStatement(db, question.sql);
  if (!asked) {
    answers.error = sqlite3_errmsg(db);
    return answers;
  }
  const char* declared = nullptr;
  const char* collation = nullptr;
  if (sqlite3_table_column_metadata(db, "main", question.table, question.column, &declared, &collation, nullptr,
                                    nullptr, nullptr) != SQLITE_OK ||
      collation == nullptr || sqlite3_stricmp(collation, "BINARY") != 0 || !ComparesAsText(declared)) {
    answers.mode = Answers::Mode::kAskEachTime;
    return answers;
  }
  const std::string sql =
      std::string("select ") + question.column + ", " + question.answer + " from " + question.table;
  PreparedStatement all = PrepareStatement(db, sql.c_str());
  if (!all) {
    answers.mode = Answers::Mode::kAskEachTime;
    return answers;
  }
  int rc;
  while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
    // Only a text equals a bound text; a NULL, a number or a blob never does.
    if (sqlite3_column_type(all.get(), 0) != SQLITE_TEXT) continue;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(all.get(), 0));
    std::string key(text, static_cast<size_t>(sqlite3_column_bytes(all.get(), 0)));
    answers.first.emplace(std::move(key), sqlite3_column_int(all.get(), 1));  // NULL reads as 0
  }
  // A table that cannot be read through is asked row by row, as before.
  answers.mode = rc == SQLITE_DONE ? Answers::Mode::kMap : Answers::Mode::kAskEachTime;
  if (answers.mode != Answers::Mode::kMap) answers.first.clear();
  return answers;
}

std::shared_ptr<const ConfigRules> ReadRules(const std::string& folder) {
  auto rules = std::make_shared<ConfigRules>();
  DbPtr db = OpenConfig(folder);
  if (!db) return rules;
  rules->opened = true;
  for (int i = 0; i < 4; ++i) rules->answers[i] = ReadAnswers(db.get(), kQuestions[i]);
  return rules;
}

std::atomic<uint64_t> g_rules_generation{0};
std::mutex g_rules_mutex;
struct SharedRules {
  uint64_t generation = 0;
  std::string folder;
  std::shared_ptr<const ConfigRules> rules;
};
SharedRules g_rules;  // under g_rules_mutex

// The rules of the configuration at `s_config_folder`, read by the first
// question after ForgetConfigRules() and shared by every thread; each
// thread holds them, so a question takes no lock.
const ConfigRules& Rules() {
  struct Held {
    uint64_t generation = ~uint64_t{0};
    std::string folder;
    std::shared_ptr<const ConfigRules> rules;
  };
  thread_local Held held;
  const uint64_t generation = g_rules_generation.load(std::memory_order_acquire);
  if (held.rules == nullptr || held.generation != generation || held.folder != s_config_folder) {
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    if (g_rules.rules == nullptr || g_rules.generation != generation || g_rules.folder != s_config_folder) {
      g_rules.rules = ReadRules(s_config_folder);
      g_rules.generation = generation;
      g_rules.folder = s_config_folder;
    }
    held.rules = g_rules.rules;
    held.generation = generation;
    held.folder = g_rules.folder;
  }
  return *held.rules;
}

int Answer(int question, const std::string& text) {
  const ConfigRules& rules = Rules();
  if (!rules.opened) return kTypeNotFound;
  const Answers& answers = rules.answers[question];
  switch (answers.mode) {
    case Answers::Mode::kMap: {
      auto found = answers.first.find(text);
      return found != answers.first.end() ? found->second : kTypeNotFound;
    }
    case Answers::Mode::kFailed:
      std::fprintf(stderr, "%s\n", answers.error.c_str());
      return kTypeNotFound;
    case Answers::Mode::kAskEachTime:
      break;
  }
  return LookUpOne(kQuestions[question].sql, text);
}

const char* DataTypeCondition(ScanDataType type) {
  switch (type) {
    case kScanContacts: return " where system_type = 'ios' and data_type like 'contact%'";
    case kScanMessages: return " where system_type = 'ios' and data_type = 'sms'";
    case kScanNotes: return " where system_type = 'ios' and data_type = 'note'";
    case kScanCallHistory: return " where system_type = 'ios' and data_type = 'callhistory'";
    case kScanReminders: return " where system_type = 'ios' and data_type = 'reminder'";
    case kScanCalendar: return " where system_type = 'ios' and data_type = 'calendar'";
    case kScanSafari: return " where system_type = 'ios' and data_type = 'safari'";
    case kScanSafariHistory: return " where system_type = 'ios' and data_type = 'safari_history'";
    case kScanWhatsApp: return " where system_type = 'ios' and data_type = 'whatsapp'";
    case kScanViber: return " where system_type = 'ios' and data_type = 'viber'";
    case kScanKik: return " where system_type = 'ios' and data_type = 'kik'";
    default: return nullptr;
  }
}

}  // namespace

void ForgetConfigRules() { g_rules_generation.fetch_add(1, std::memory_order_acq_rel); }

int GetBackupFileType(const std::string& text, int kind) {
  if (kind != kMatchFileSuffix && kind != kMatchRelativePath && kind != kMatchFilename) return kTypeNotFound;
  try {
    return Answer(kind, text);
  } catch (const std::exception&) {
    return kTypeNotFound;
  }
}

int GetDomainType(const std::string& domain) {
  try {
    return Answer(kDomainQuestion, domain);
  } catch (const std::exception&) {
    return kTypeNotFound;
  }
}

bool GetDBInfoFromConfig(const char* configFolder, ScanDataType type, std::vector<std::string>& out,
                         const std::string& column, std::string table) {
  const char* condition = DataTypeCondition(type);
  if (condition == nullptr || configFolder == nullptr) return false;
  try {
    DbPtr db = OpenConfig(configFolder);
    if (!db) return false;
    std::string sql = "select " + column + " from " + table + condition;
    PreparedStatement stmt = PrepareStatement(db.get(), sql.c_str());
    if (!stmt) {
      if (type == kScanWhatsApp) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db.get()));
      return false;
    }
    std::vector<std::string> found;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
      if (text == nullptr) continue;
      found.emplace_back(reinterpret_cast<const char*>(text),
                         static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    }
    // A failed step must not pass for the end of the table.
    if (rc != SQLITE_DONE) return false;
    out.insert(out.end(), found.begin(), found.end());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool GetDBFilenameFromConfig(const char* configFolder, ScanDataType type,
                             std::vector<std::string>& out) {
  return GetDBInfoFromConfig(configFolder, type, out, "filename", "use_database_filename");
}

bool GetTablenameFromConfig(const char* configFolder, ScanDataType type,
                            std::vector<std::string>& out) {
  return GetDBInfoFromConfig(configFolder, type, out, "table_name", "scan_table_info");
}
