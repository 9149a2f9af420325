/*
 * Serves the older exported search calls, which report whether a data type's stores can be opened
 * and then hand back a document with no records in it. Nine calls share one route: a SearchMember
 * describes the call, GuardedSearch contains exceptions, and RunSearch resolves the paths through
 * SearchDataCommon, opens every listed store, closes them again and runs the member's packager.
 * SearchWeChatData goes its own way, trying a fixed set of path patterns against the backup's
 * manifest instead of reading the configuration. On both routes packaging comes last, so an
 * earlier failure leaves the out-parameters untouched.
 */
#include "drivers/OlderCallsSearch.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "common/ConfigDatabase.h"
#include "common/Manifest.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/StoreOpener.h"
#include "drivers/DriverFrame.h"
#include "extract/chat/WeChatDocument.h"
#include "extract/chat/WhatsAppDocument.h"
#include "extract/system/CalendarDocuments.h"
#include "extract/system/CallHistoryDocument.h"
#include "extract/system/ContactDocument.h"
#include "extract/system/NoteJson.h"
#include "extract/system/SafariBookmarkReader.h"
#include "extract/system/SafariHistoryReader.h"
#include "extract/system/SmsDocument.h"

namespace {

// RunSearch passes code, path, line and error text in this order, so any format set in
// StoreOpen::openFormat has to take the same four arguments.
constexpr char kOpenFormat[] = "ERROR CODE : %d, fail to open %s, at line : %d, error msg : %s\n";
constexpr char kCodeLineFormat[] = "ERROR CODE : %d, at line : %d\n";

// Which path of SearchDataCommon's answer a call opens.
enum class Store { kFirst, kSecond, kCurrentNotes, kManifest };

// One store to open. openLine is merely a number printed in the log when the open fails; it
// selects nothing. openFormat can be left out of the braces, in which case kOpenFormat applies.
struct StoreOpen {
  Store store;
  int openLine;
  const char* openFormat = kOpenFormat;
};

using OlderPackager = void (*)(char** out, int* outLength, int flag);

// Everything that differs between the nine table-driven calls. Stores are opened in list order and
// the first failure ends the call, so the order decides which error is logged. The packager is a
// plain function pointer, so the lambdas below cannot capture anything.
struct SearchMember {
  const char* name;
  ScanDataType type;
  int configLine;
  std::vector<StoreOpen> stores;
  OlderPackager package;
};

// The current notes store's backup name begins with '4'; the configuration
// also names the older Notes app's store, which the older document does not
// describe.
size_t CurrentNotesIndex(const std::vector<std::string>& names) {
  // The first match wins: for names {"ab", "4c", "4d"} the result is 1.
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i][0] == '4') return i;
  }
  // Also the answer for an empty list, where index 0 would not exist; PathsNeeded asks for one
  // path for kCurrentNotes, so RunSearch has stopped before that case gets here.
  return 0;
}

// How many configured databases the call's stores index.
size_t PathsNeeded(const SearchMember& member) {
  // The highest index used plus one, not the number of stores. Contacts opens kFirst and kSecond
  // and needs 2; SMS opens kFirst and kManifest and needs 1, because the manifest path is built
  // from the folder and not from the configuration.
  size_t needed = 0;
  for (const StoreOpen& s : member.stores) {
    if (s.store == Store::kFirst || s.store == Store::kCurrentNotes) needed = std::max<size_t>(needed, 1);
    if (s.store == Store::kSecond) needed = std::max<size_t>(needed, 2);
  }
  return needed;
}

// Opens all the member's stores before packaging anything. Return codes are kOlderConfigFailed,
// kResultOpenFailed or kResultOk; the packager returns nothing, so reaching it means success.
int RunSearch(const SearchMember& member, const char* folder, char** out, int* outLength, int flag) {
  Log(1, "%s Begin:\n", member.name);
  std::vector<std::string> dbNames, tableNames, dbPaths;
  std::string manifestPath;
  // A configuration that names fewer databases than the call opens would
  // have it read past the end of the list: that is a configuration failure.
  if (!SearchDataCommon(folder, member.type, dbNames, tableNames, dbPaths, manifestPath) ||
      dbPaths.size() < PathsNeeded(member)) {
    // A null folder ends here too, since SearchDataCommon answers false for it, and is logged with
    // the same configuration line.
    Log(3, kCodeLineFormat, kOlderConfigFailed, member.configLine);
    Log(1, "%s End.", member.name);
    return kOlderConfigFailed;
  }

  // These are raw handles that nothing closes by itself, so the failed-open return and the normal
  // path both call releaseAll.
  std::vector<sqlite3*> opened;
  auto releaseAll = [&opened]() {
    for (sqlite3* db : opened) FreeSqlite(db, nullptr);
    opened.clear();
  };
  for (const StoreOpen& s : member.stores) {
    std::string path;
    switch (s.store) {
      case Store::kFirst:
        path = dbPaths[0];
        break;
      case Store::kSecond:
        path = dbPaths[1];
        break;
      case Store::kCurrentNotes:
        // An index found in dbNames fits dbPaths because both lists start empty here and
        // SearchDataCommon adds one path per name in the same order.
        path = dbPaths[CurrentNotesIndex(dbNames)];
        break;
      case Store::kManifest:
        path = manifestPath;
        break;
    }
    // The calls read nothing of the stores: the originals, as they lie,
    // whatever log lies beside them.
    sqlite3* db = nullptr;
    std::string error;
    if (OpenBackupStore(path, StoreCompanions(), db, error) != kResultOk) {
      Log(3, s.openFormat, kResultOpenFailed, path.c_str(), s.openLine, error.c_str());
      Log(1, "%s End.", member.name);
      releaseAll();
      return kResultOpenFailed;
    }
    opened.push_back(db);
  }
  // The packager works from an empty list and needs no database, so the handles can go first.
  releaseAll();

  member.package(out, outLength, flag);
  Log(1, "%s End.", member.name);
  return kResultOk;
}

// Nothing thrown inside (memory running out) gets past an exported call.
int GuardedSearch(const SearchMember& member, const char* folder, char** out, int* outLength,
                  int flag) noexcept {
  // The function is noexcept, so an exception that slipped past these handlers would terminate the
  // host process.
  try {
    return RunSearch(member, folder, out, outLength, flag);
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", member.name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", member.name);
  }
  return kResultStepFailed;
}

// The static is built on the first call and reused afterwards. C++ makes that first construction
// thread-safe, which matters because host threads may call in parallel; later use only reads it.
const SearchMember& WhatsAppMember() {
  static const SearchMember m{
      "SearchWhatsappData",
      kScanWhatsApp,
      279,
      {{Store::kFirst, 293},
       {Store::kManifest, 307, "ERROR CODE : %d, fail to open %s, at line : %d, error msg : %s\n\n"}},
      [](char** out, int* outLength, int flag) {
        std::vector<ChatSessionInfoExtend> none;
        PackageWhatsAppStructsToJsonExtend(none, out, outLength, flag);
      }};
  return m;
}

// One configured database is enough, as the manifest does not count in PathsNeeded.
const SearchMember& SmsMember() {
  static const SearchMember m{"SearchSMSData",
                              kScanMessages,
                              522,
                              {{Store::kFirst, 535}, {Store::kManifest, 549}},
                              [](char** out, int* outLength, int flag) {
                                std::vector<SmsInfoExtend> none;
                                PackageSMSDataToJsonExtend(none, out, outLength, flag);
                              }};
  return m;
}

// The one member that uses kSecond. With a single configured name the call ends with
// kOlderConfigFailed before opening anything.
const SearchMember& ContactMember() {
  static const SearchMember m{
      "SearchContactData",
      kScanContacts,
      818,
      {{Store::kFirst, 831}, {Store::kSecond, 845}},
      [](char** out, int* outLength, int flag) { PackageContactDataToJson({}, out, outLength, flag); }};
  return m;
}

const SearchMember& CallHistoryMember() {
  static const SearchMember m{
      "SearchCallHistoryData",
      kScanCallHistory,
      1063,
      {{Store::kFirst, 1076}},
      [](char** out, int* outLength, int flag) { PackageCallhistoryDataToJson({}, out, outLength, flag); }};
  return m;
}

const SearchMember& SafariMember() {
  static const SearchMember m{
      "SearchSafariData",
      kScanSafari,
      1255,
      {{Store::kFirst, 1268}},
      [](char** out, int* outLength, int flag) { PackageSafariDataToJson({}, out, outLength, flag); }};
  return m;
}

const SearchMember& SafariHistoryMember() {
  static const SearchMember m{
      "SearchSafariHisData",
      kScanSafariHistory,
      1423,
      {{Store::kFirst, 1436}},
      [](char** out, int* outLength, int flag) { PackageSafariHisDataToJson({}, out, outLength, flag); }};
  return m;
}

const SearchMember& CalendarMember() {
  static const SearchMember m{"SearchCalendarData",
                              kScanCalendar,
                              1586,
                              {{Store::kFirst, 1599}},
                              [](char** out, int* outLength, int flag) {
                                PackageCalendarDataToJson({}, kScanCalendar, out, outLength, flag);
                              }};
  return m;
}

// Shares its packager with CalendarMember; the scan type passed in the lambda is what tells the
// two documents apart, so keep it equal to the member's own type.
const SearchMember& ReminderMember() {
  static const SearchMember m{"SearchReminderData",
                              kScanReminders,
                              1768,
                              {{Store::kFirst, 1782}},
                              [](char** out, int* outLength, int flag) {
                                PackageCalendarDataToJson({}, kScanReminders, out, outLength, flag);
                              }};
  return m;
}

// The notes store is picked by name, not by position, so the order of names in the configuration
// matters only when none begins with '4'.
const SearchMember& NoteMember() {
  static const SearchMember m{
      "SearchNoteData",
      kScanNotes,
      2237,
      {{Store::kCurrentNotes, 2257}, {Store::kManifest, 2271}},
      [](char** out, int* outLength, int flag) { PackageNotesDataToJson({}, out, outLength, flag); }};
  return m;
}

}  // namespace

// Paths are built for the whole of dbNames, including names the caller left in it, so pass empty
// lists if the indexes of names and paths are to match. A false result can leave the lists partly
// filled.
bool SearchDataCommon(const char* folder, ScanDataType type, std::vector<std::string>& dbNames,
                      std::vector<std::string>& tableNames, std::vector<std::string>& dbPaths,
                      std::string& manifestPath) {
  // Has to precede the construction of root, because making a std::string from a null pointer is
  // undefined.
  if (folder == nullptr) return false;
  try {
    const std::string config = s_config_folder;
    if (!GetDBFilenameFromConfig(config.c_str(), type, dbNames) ||
        !GetTablenameFromConfig(config.c_str(), type, tableNames)) {
      Log(3, "Fail to load contact config!");
      return false;
    }
    const std::string root = folder;
    // With folder "/b" and name "4f98" this gives "/b/4f/4f98". A name shorter than two characters
    // does not throw; substr returns what there is.
    for (const std::string& name : dbNames) dbPaths.push_back(root + "/" + name.substr(0, 2) + "/" + name);
    manifestPath = root + "/" + "Manifest.db";
    return true;
  } catch (const std::exception& e) {
    Log(3, "SearchDataCommon: %s\n", e.what());
  }
  return false;
}

// The callback stays unnamed because it is unused; it remains in the signature for the host. The
// calls that follow differ only in the member they pass.
int SearchWhatsappData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(WhatsAppMember(), folder, out, outLength, flag);
}
int SearchSMSData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(SmsMember(), folder, out, outLength, flag);
}
int SearchContactData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(ContactMember(), folder, out, outLength, flag);
}
int SearchCallHistoryData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(CallHistoryMember(), folder, out, outLength, flag);
}
int SearchSafariData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(SafariMember(), folder, out, outLength, flag);
}
int SearchSafariHisData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(SafariHistoryMember(), folder, out, outLength, flag);
}
int SearchCalendarData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(CalendarMember(), folder, out, outLength, flag);
}
int SearchReminderData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(ReminderMember(), folder, out, outLength, flag);
}
int SearchNoteData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  return GuardedSearch(NoteMember(), folder, out, outLength, flag);
}

namespace {

// True when `text` is one SQL string literal: quoted at both ends, every
// quote inside doubled. Such a text cannot end the literal early, so it can
// stand in a statement without changing it.
bool IsOneSqlLiteral(const std::string& text) {
  // The length test rejects a lone quote, which would otherwise count as both the opening and the
  // closing one.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '\'') continue;
    // The partner must lie before the closing quote. 'a''b' passes, its inner pair being skipped
    // together; 'a'' fails, because the quote after a could pair only with the closing one. SQLite
    // has no backslash escapes, so quotes are all that need checking.
    if (i + 2 < text.size() && text[i + 1] == '\'') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

int GetWeChatBackupFilePath(sqlite3* manifestDb, const std::string& pathPattern,
                            const std::string& domainPattern, const std::string& backupDir,
                            std::vector<std::string>& ids, std::vector<std::string>& relativePaths) {
  try {
    if (!IsOneSqlLiteral(pathPattern) || !IsOneSqlLiteral(domainPattern)) return kOlderConfigFailed;
    // The caller's list may already hold entries. With 3 ids on entry and 2 found, only indexes 3
    // and 4 are turned into paths; converting earlier ones again would corrupt them.
    const size_t first = ids.size();
    // When this is false, the result is kResultStepFailed if this call added ids and
    // kOlderConfigFailed if it added none. When it is true, finding no row still counts as
    // success.
    const bool whole = GetTextsFromManifest(manifestDb, pathPattern.c_str(), domainPattern.c_str(), ids, relativePaths);
    for (size_t i = first; i < ids.size(); ++i) ids[i] = ManifestRowPath(backupDir, ids[i]);
    // A manifest that breaks part way keeps the paths read before the damage.
    if (!whole) return ids.size() > first ? kResultStepFailed : kOlderConfigFailed;
    return kResultOk;
  } catch (const std::exception& e) {
    Log(3, "GetWeChatBackupFilePath: %s\n", e.what());
  }
  return kOlderConfigFailed;
}

namespace {

// The WeChat files the call looks for, as SQL literals of our own.
constexpr const char* kWeChatPathPatterns[] = {
    "'%/session/session.db'",
    "'%/DB/MM.sqlite'",
    "'%/DB/WCDB_Contact.sqlite'",
    "'%/mmsetting.archive'",
    "'%/UniversalSession/SubscribeSession/session.db'",
    "'%/brandTimelineMsg/message.db'",
};

// Checks that each pattern can be looked up; the ids and paths found are dropped after every
// round, and only the result code counts.
int RunWeChatSearch(const char* folder, char** out, int* outLength, int flag) {
  const char* name = "SearchWeChatData";
  Log(1, "%s Begin:\n", name);
  const std::string root = folder ? folder : "";
  const std::string manifestPath = root + "/" + "Manifest.db";
  sqlite3* manifest = nullptr;
  std::string error;
  // The null test comes first and skips the open. Without it the empty root would make the path
  // "/Manifest.db", at the top of the file system.
  if (folder == nullptr ||
      OpenBackupStore(manifestPath, salvage_backup::FindStoreCompanions(manifestPath), manifest, error) !=
          kResultOk) {
    Log(3, "Fali Open %s\n", manifestPath.c_str());
    return kResultOpenFailed;
  }
  for (const char* pattern : kWeChatPathPatterns) {
    std::vector<std::string> ids, relativePaths;
    // The domain pattern carries its own quotes, as IsOneSqlLiteral demands. Any failure, a partly
    // read manifest included, becomes kOlderConfigFailed and ends the call before packaging.
    if (GetWeChatBackupFilePath(manifest, pattern, "'%xin%'", root, ids, relativePaths) != kResultOk) {
      Log(3, kCodeLineFormat, kOlderConfigFailed, 2790);
      Log(1, "%s End.", name);
      // The look-ups only borrow the handle, so this function must release it on this return as
      // well as at the end.
      FreeSqlite(manifest, nullptr);
      return kOlderConfigFailed;
    }
  }
  PackageWeChatDataToJson({}, out, outLength, flag);
  FreeSqlite(manifest, nullptr);
  Log(1, "%s End.", name);
  return kResultOk;
}

}  // namespace

// Has its own handlers because GuardedSearch needs a SearchMember, which this call does not have.
int SearchWeChatData(const char* folder, char** out, int* outLength, int flag, HostCallback) {
  try {
    return RunWeChatSearch(folder, out, outLength, flag);
  } catch (const std::exception& e) {
    Log(3, "SearchWeChatData: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchWeChatData: unknown exception\n");
  }
  return kResultStepFailed;
}

// A host built against another C runtime may use a different heap, so the buffer has to come back
// here and not go to the host's own free or delete.
void FreeSearchData(char* buffer) { std::free(buffer); }
