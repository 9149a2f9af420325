#include "extract/chat/WhatsAppReader.h"

#include <exception>
#include <mutex>

#include "DeviceSalvage.h"
#include "common/BackupFiles.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppMessageReader.h"
#include "extract/system/PreparedStatement.h"
#include "pipeline/KoDealControl.h"

namespace {

// Every column is qualified with its table: later store versions add
// columns of the same name to the joined tables, which would make a bare
// name ambiguous. The profile picture's ZREQUESTDATE, ZPATH and ZPICTUREID
// stand for the session's and the member's own.
constexpr char kSessionQuery[] =
    "SELECT ZWACHATSESSION.Z_PK, ZWACHATSESSION.Z_ENT, ZWACHATSESSION.Z_OPT, "
    "ZWACHATSESSION.ZARCHIVED, ZWACHATSESSION.ZCONTACTABID, ZWACHATSESSION.ZFLAGS, "
    "ZWACHATSESSION.ZHIDDEN, ZWACHATSESSION.ZIDENTITYVERIFICATIONEPOCH, "
    "ZWACHATSESSION.ZIDENTITYVERIFICATIONSTATE, ZWACHATSESSION.ZMESSAGECOUNTER, "
    "ZWACHATSESSION.ZREMOVED, ZWACHATSESSION.ZSESSIONTYPE, ZWACHATSESSION.ZSPOTLIGHTSTATUS, "
    "ZWACHATSESSION.ZUNREADCOUNT, ZWACHATSESSION.ZGROUPINFO, ZWACHATSESSION.ZLASTMESSAGE, "
    "ZWACHATSESSION.ZPROPERTIES, ZWAPROFILEPICTUREITEM.Z_ENT AS profile_ent, "
    "ZWAPROFILEPICTUREITEM.Z_OPT AS profile_opt, ZWAPROFILEPICTUREITEM.ZREQUESTDATE, "
    "ZWACHATSESSION.ZLASTMESSAGEDATE, ZWACHATSESSION.ZLOCATIONSHARINGENDDATE, "
    "ZWAPROFILEPICTUREITEM.ZPATH, ZWACHATSESSION.ZCONTACTJID AS contact_id, "
    "ZWACHATSESSION.ZPARTNERNAME AS name, ZWACHATSESSION.ZCONTACTIDENTIFIER AS contact_identifier, "
    "ZWACHATSESSION.ZETAG, ZWACHATSESSION.ZLASTMESSAGETEXT, ZWACHATSESSION.ZSAVEDINPUT, "
    "ZWAPROFILEPICTUREITEM.ZPICTUREID "
    "FROM ZWACHATSESSION LEFT JOIN ZWAPROFILEPICTUREITEM "
    "ON ZWACHATSESSION.ZCONTACTJID = ZWAPROFILEPICTUREITEM.ZJID";
// Columns 0-18 integers, 19-21 dates (reals), 22 on texts.
constexpr int kSessionFirstReal = 19;
constexpr int kSessionFirstText = 22;
constexpr int kSessionPathColumn = 22;
constexpr int kSessionContactColumn = 23;

constexpr char kGroupInfoQuery[] =
    "SELECT Z_ENT AS group_info_ent, Z_OPT AS group_info_opt, ZSTATE, ZLASTMESSAGEOWNER, "
    "ZCREATIONDATE, ZSUBJECTTIMESTAMP, ZCREATORJID, ZOWNERJID, ZPICTUREID AS group_picture_id, "
    "ZPICTUREPATH, ZSOURCEJID, ZSUBJECTOWNERJID FROM ZWAGROUPINFO WHERE ZCHATSESSION = ?";

constexpr char kMemberQuery[] =
    "SELECT ZWAGROUPMEMBER.ZMEMBERJID AS member_id, ZWAGROUPMEMBER.ZCONTACTIDENTIFIER, "
    "ZWAGROUPMEMBER.ZCONTACTNAME, ZWAGROUPMEMBER.ZFIRSTNAME, ZWAPROFILEPICTUREITEM.ZPATH, "
    "ZWAPROFILEPICTUREITEM.ZPICTUREID, ZWAPROFILEPICTUREITEM.ZREQUESTDATE, "
    "ZWAGROUPMEMBER.Z_ENT, ZWAGROUPMEMBER.Z_OPT, ZWAGROUPMEMBER.ZCONTACTABID, "
    "ZWAGROUPMEMBER.ZISACTIVE, ZWAGROUPMEMBER.ZISADMIN, ZWAGROUPMEMBER.ZSENDERKEYSENT, "
    "ZWAGROUPMEMBER.ZRECENTGROUPCHAT, ZWAPROFILEPICTUREITEM.Z_ENT AS profile_ent, "
    "ZWAPROFILEPICTUREITEM.Z_OPT AS profile_opt "
    "FROM ZWAGROUPMEMBER LEFT JOIN ZWAPROFILEPICTUREITEM "
    "ON ZWAGROUPMEMBER.ZMEMBERJID = ZWAPROFILEPICTUREITEM.ZJID "
    "WHERE ZWAGROUPMEMBER.ZCHATSESSION = ? AND ZWAGROUPMEMBER.ZISACTIVE = 1";
// Columns 0-5 texts, 6 on integers.
constexpr int kMemberFirstInteger = 6;
constexpr int kMemberIdentifierColumn = 1;
constexpr int kMemberPathColumn = 4;

constexpr char kMemberNameQuery[] =
    "SELECT ZHIGHLIGHTEDNAME AS member_name FROM ZWAADDRESSBOOKCONTACT WHERE ZIDENTIFIER = ?";

constexpr char kManifestQuery[] = "SELECT fileID FROM Files WHERE relativePath = ?";

std::mutex& SuffixMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& SuffixValue() {
  static std::string suffix = kDefaultWhatsAppGroupSuffix;
  return suffix;
}

// A profile picture lies beside its ZPATH as ".jpg" and ".thumb"; the
// restore texts keep ZPATH itself.
void AppendProfilePicture(const std::string& zpath, const char* backupDir, TableBasic& record) {
  std::string path, thumb, backup, thumbBackup;
  if (backupDir != nullptr && !zpath.empty()) {
    path = zpath + ".jpg";
    thumb = zpath + ".thumb";
    backup = WhatsAppBackupPath(backupDir, path);
    thumbBackup = WhatsAppBackupPath(backupDir, thumb);
  }
  SetMediaPath(path, thumb, backup, thumbBackup, zpath, zpath, record);
}

// Files "member_name" from a prepared name statement (reset and rebound).
int AppendMemberName(sqlite3_stmt* stmt, const std::string& identifier, TableBasic& member) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (sqlite3_bind_text(stmt, 1, identifier.c_str(), static_cast<int>(identifier.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return kResultBindFailed;
  }
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    member.texts.emplace_back("member_name", GetSqliteColumnText(stmt, 0));
    return kResultOk;
  }
  if (rc == SQLITE_DONE) {
    member.texts.emplace_back("member_name", "");
    return kResultOk;
  }
  return kResultStepFailed;
}

// The group's ZWAGROUPINFO row, typed as stored; a missing row or a failed
// step leaves `info` empty.
int ReadGroupInfo(PreparedStatement& stmt, sqlite3* chatDb, int64_t sessionPk,
                  TableColumnInfo& info) {
  if (!stmt) {
    stmt = PrepareStatement(chatDb, kGroupInfoQuery);
    if (!stmt) return kResultPrepareFailed;
  }
  sqlite3_reset(stmt.get());
  sqlite3_bind_int64(stmt.get(), 1, sessionPk);
  if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(stmt.get());
    for (int i = 0; i < columns; ++i) GetSqliteColumnValue(stmt.get(), i, info);
  }
  sqlite3_reset(stmt.get());
  return kResultOk;
}

int ReadMembers(sqlite3* chatDb, sqlite3* contactDb, const char* backupDir, int64_t sessionPk,
                std::vector<TableBasic>& members) {
  PreparedStatement stmt = PrepareStatement(chatDb, kMemberQuery);
  if (!stmt) return kResultPrepareFailed;
  sqlite3_bind_int64(stmt.get(), 1, sessionPk);
  PreparedStatement names(nullptr, &sqlite3_finalize);
  const int columns = sqlite3_column_count(stmt.get());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    TableBasic member;
    for (int i = 0; i < kMemberFirstInteger; ++i) {
      member.texts.emplace_back(GetSqliteColumnName(stmt.get(), i),
                                GetSqliteColumnText(stmt.get(), i));
    }
    for (int i = kMemberFirstInteger; i < columns; ++i) {
      member.integers.emplace_back(GetSqliteColumnName(stmt.get(), i),
                                   sqlite3_column_int64(stmt.get(), i));
    }
    AppendProfilePicture(member.texts[kMemberPathColumn].second, backupDir, member);
    const std::string& identifier = member.texts[kMemberIdentifierColumn].second;
    if (contactDb == nullptr) {
      member.texts.emplace_back("member_name", "");
    } else {
      if (!names) {
        names = PrepareStatement(contactDb, kMemberNameQuery);
        if (!names) return kResultPrepareFailed;
      }
      int nameRc = AppendMemberName(names.get(), identifier, member);
      if (nameRc != kResultOk) return nameRc;
    }
    members.push_back(std::move(member));
  }
  return rc == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

// One session row into a record: integers, whole-second dates, texts.
ChatSessionInfoExtend ReadSessionRow(sqlite3_stmt* stmt) {
  ChatSessionInfoExtend record;
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < kSessionFirstReal; ++i) {
    record.session.integers.emplace_back(GetSqliteColumnName(stmt, i),
                                         sqlite3_column_int64(stmt, i));
  }
  // Reference-time dates keep whole seconds only: the integer conversion
  // truncates toward zero.
  for (int i = kSessionFirstReal; i < kSessionFirstText; ++i) {
    record.session.reals.emplace_back(GetSqliteColumnName(stmt, i),
                                      static_cast<double>(sqlite3_column_int64(stmt, i)));
  }
  for (int i = kSessionFirstText; i < columns; ++i) {
    record.session.texts.emplace_back(GetSqliteColumnName(stmt, i), GetSqliteColumnText(stmt, i));
  }
  return record;
}

int ReadSessions(sqlite3* chatDb, sqlite3* contactDb, const char* backupDir,
                 std::vector<ChatSessionInfoExtend>& sessions) {
  PreparedStatement stmt = PrepareStatement(chatDb, kSessionQuery);
  if (!stmt) return kResultPrepareFailed;
  PreparedStatement groupInfo(nullptr, &sqlite3_finalize);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (StopRequested()) return kResultStopped;
    ChatSessionInfoExtend record = ReadSessionRow(stmt.get());
    const int64_t sessionPk = record.session.integers[0].second;
    const std::string zpath = GetSqliteColumnText(stmt.get(), kSessionPathColumn);
    const bool group = IsWhatsAppGroupAddress(GetSqliteColumnText(stmt.get(), kSessionContactColumn));
    if (group) {
      int groupRc = ReadGroupInfo(groupInfo, chatDb, sessionPk, record.groupInfo);
      if (groupRc != kResultOk) return groupRc;
    }
    record.session.texts.emplace_back("is_group", group ? "1" : "0");
    AppendProfilePicture(zpath, backupDir, record.session);
    if (group) {
      int memberRc = ReadMembers(chatDb, contactDb, backupDir, sessionPk, record.members);
      if (memberRc != kResultOk) return memberRc;
    }
    int messageRc = SearchWhatsAppMessageDataExtend(nullptr, chatDb, backupDir, sessionPk,
                                                    record.messages);
    if (messageRc != kResultOk) return messageRc;
    sessions.push_back(std::move(record));
  }
  return rc == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

// Runs `body`, turning anything thrown (memory) into a step failure.
template <typename Body>
int Guarded(const char* name, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", name);
  }
  return kResultStepFailed;
}

}  // namespace

std::string WhatsAppGroupSuffix() {
  std::lock_guard<std::mutex> lock(SuffixMutex());
  return SuffixValue();
}

bool SetWhatsAppGroupSuffix(const std::string& suffix) {
  if (suffix.size() < 2 || suffix[0] != '@') return false;
  std::lock_guard<std::mutex> lock(SuffixMutex());
  SuffixValue() = suffix;
  return true;
}

bool IsWhatsAppGroupAddress(const std::string& contactId) {
  size_t at = contactId.find('@');
  return at != std::string::npos && contactId.compare(at, std::string::npos, WhatsAppGroupSuffix()) == 0;
}

std::string WhatsAppBackupPath(const std::string& backupDir, const std::string& relativePath) {
  return GetBackupFilePath(backupDir, DeviceFileName2BackupName(kWhatsAppSharedDomain, relativePath));
}

void SetMediaPath(const std::string& path, const std::string& thumbPath,
                  const std::string& backupPath, const std::string& thumbBackupPath,
                  const std::string& restorePath, const std::string& thumbRestorePath,
                  TableBasic& record) {
  record.texts.emplace_back("media_path", path);
  record.texts.emplace_back("media_path_thumb", thumbPath);
  record.texts.emplace_back("media_backup", backupPath);
  record.texts.emplace_back("media_thumb_backup", thumbBackupPath);
  record.texts.emplace_back("media_restore", restorePath);
  record.texts.emplace_back("media_thumb_restore", thumbRestorePath);
}

int SearchWhatsAppChatSessionDataExtend(sqlite3* /*otherDb*/, sqlite3* chatDb, sqlite3* contactDb,
                                        const char* backupDir,
                                        std::vector<ChatSessionInfoExtend>& sessions) {
  return Guarded("SearchWhatsAppChatSessionDataExtend",
                 [&] { return ReadSessions(chatDb, contactDb, backupDir, sessions); });
}

int SearchWhatsAppMemberDataExtend(sqlite3* /*otherDb*/, sqlite3* chatDb, sqlite3* contactDb,
                                   const char* backupDir, int64_t sessionPk,
                                   std::vector<TableBasic>& members) {
  return Guarded("SearchWhatsAppMemberDataExtend",
                 [&] { return ReadMembers(chatDb, contactDb, backupDir, sessionPk, members); });
}

int SearchMemberNameDataExtend(sqlite3* contactDb, const std::string& identifier,
                               TableBasic& member) {
  return Guarded("SearchMemberNameDataExtend", [&] {
    if (contactDb == nullptr) {
      member.texts.emplace_back("member_name", "");
      return kResultOk;
    }
    PreparedStatement stmt = PrepareStatement(contactDb, kMemberNameQuery);
    if (!stmt) return kResultPrepareFailed;
    return AppendMemberName(stmt.get(), identifier, member);
  });
}

int GetMediaFilePathExtend(sqlite3* manifestDb, const std::string& relativePath,
                           const std::string& backupDir, std::string& out) {
  return Guarded("GetMediaFilePathExtend", [&] {
    PreparedStatement stmt = PrepareStatement(manifestDb, kManifestQuery);
    if (!stmt) return kResultBindFailed;
    if (sqlite3_bind_text(stmt.get(), 1, relativePath.c_str(),
                          static_cast<int>(relativePath.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      return kResultBindFailed;
    }
    int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return kResultStepFailed;
    if (rc == SQLITE_ROW) out += GetSqliteColumnText(stmt.get(), 0);
    out = GetBackupFilePath(backupDir, out);
    return kResultOk;
  });
}
