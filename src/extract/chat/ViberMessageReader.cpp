#include "extract/chat/ViberMessageReader.h"

#include <json/json.h>

#include <exception>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "common/ResultCodes.h"
#include "common/StoreQuery.h"
#include "extract/chat/ChatLookup.h"

namespace {

constexpr char kViberDomain[] = "AppDomain-com.viber";

// ZDATE counts seconds from 2001-01-01 UTC.
constexpr char kMessageQuery[] =
    "SELECT ZVIBERMESSAGE.Z_PK AS Z_PK, ZVIBERMESSAGE.ZATTACHMENT AS ZATTACHMENT, "
    "strftime('%m-%d-%Y %H:%M:%S', ZVIBERMESSAGE.ZDATE + 978307200, 'unixepoch', 'localtime') AS send_date, "
    "ZVIBERMESSAGE.ZSTATE AS msg_status, ZVIBERMESSAGE.ZTEXT AS ZTEXT, ZVIBERMESSAGE.ZMETADATA AS ZMETADATA, "
    "ZVIBERMESSAGE.ZSYSTEMTYPE AS ZSYSTEMTYPE, ZMEMBER.ZDISPLAYFULLNAME AS from_id, "
    "ZVIBERMESSAGE.ZPHONENUMINDEX AS is_from_me "
    "FROM ZVIBERMESSAGE LEFT JOIN ZMEMBER ON ZVIBERMESSAGE.ZPHONENUMINDEX = ZMEMBER.Z_PK "
    "WHERE ZVIBERMESSAGE.ZCONVERSATION = ?1";

constexpr char kAttachmentQuery[] =
    "SELECT ZNAME, ZTYPE, ZPHOTOLIBRARYASSETIDENTIFIER FROM ZATTACHMENT WHERE Z_PK = ?1";

constexpr char kCallEntryQuery[] =
    "SELECT ZDURATION AS duration, ZCALLTYPE AS call_type, "
    "strftime('%m-%d-%Y %H:%M:%S', ZRECENT.ZDATE + 978307200, 'unixepoch', 'localtime') AS call_time, "
    "ZRECENTSLINE.ZPHONENUMBER AS phone_number "
    "FROM ZRECENT JOIN ZRECENTSLINE ON ZRECENT.ZRECENTSLINE = ZRECENTSLINE.Z_PK "
    "LEFT JOIN ZABCONTACT ON ZCONTACT = ZABCONTACT.Z_PK "
    "WHERE ZRECENT.ZCALLLOGMESSAGE = ?1 ORDER BY call_time";

const std::string* TextOf(const TableColumnInfo& row, const char* name) {
  auto it = row.texts.find(name);
  return it == row.texts.end() ? nullptr : &it->second;
}

const long long* IntegerOf(const TableColumnInfo& row, const char* name) {
  auto it = row.integers.find(name);
  return it == row.integers.end() ? nullptr : &it->second;
}

bool Contains(const std::string* text, const char* word) {
  return text != nullptr && text->find(word) != std::string::npos;
}

// Members of untrusted JSON without JsonCpp's type exceptions.
const Json::Value& Member(const Json::Value& value, const char* key) {
  static const Json::Value kNull;
  if (!value.isObject()) return kNull;
  const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
  return found != nullptr ? *found : kNull;
}

const Json::Value& Element(const Json::Value& value, Json::ArrayIndex index) {
  static const Json::Value kNull;
  return value.isArray() && index < value.size() ? value[index] : kNull;
}

// A string as it is, a number or boolean in JsonCpp's text form, anything
// else "".
std::string JsonText(const Json::Value& value) {
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return std::string();
}

int KindOfSystemType(const std::string& type) {
  if (type == "systemSelfAdded") return kViberMsgSelfAdded;
  if (type == "systemNameChanged") return kViberMsgNameChanged;
  if (type == "systemMemberAdded") return kViberMsgMemberAdded;
  if (type == "systemIconChanged") return kViberMsgIconChanged;
  if (type == "systemCallLog") return kViberMsgCallLog;
  return kViberMsgText;
}

// The voice message's "audio_ptt" "duration". A body that is not JSON
// costs only the duration, not the conversation.
void AddVoiceDuration(const std::string& body, const std::string& messageId, TableColumnInfo& message) {
  Json::Value parsed;
  int rc = ParseStringToJson(body.c_str(), static_cast<int>(body.size()), parsed);
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to parse viber voice message %s\n", rc, messageId.c_str());
    message.InsertNameProp("duration", std::string());
    return;
  }
  const Json::Value& duration = Member(Member(parsed, "audio_ptt"), "duration");
  message.InsertNameProp("duration", JsonText(duration));
}

int ReadAttachment(ChatLookup& lookup, const std::string& attachmentId, const std::string& backupRoot,
                   tagMsgContentType& kind, const PhotoPathMap& photoPaths, TableColumnInfo& message);
int ReadCallEntry(ChatLookup& lookup, const std::string& messageId, TableColumnInfo& message);

int ReadMessages(sqlite3* db, const std::string& conversationId, const std::string& backupRoot,
                 const PhotoPathMap& photoPaths, std::vector<TableColumnInfo>& messages) {
  StoreQuery query(db, kMessageQuery, "viber messages");
  if (!query) return query.PrepareCode();
  if (query.BindText(1, conversationId) != kResultOk) return kResultBindFailed;
  ChatLookup attachments(db, kAttachmentQuery, "viber attachment");
  ChatLookup callEntries(db, kCallEntryQuery, "viber call entry");
  return WalkRows(query, [&] {
    int first = kResultOk;
    TableColumnInfo row;
    const int count = sqlite3_column_count(query.get());
    for (int i = 0; i < count; ++i) GetSqliteColumnValue(query.get(), i, row);
    const long long* pk = IntegerOf(row, "Z_PK");
    const std::string messageId = pk ? std::to_string(*pk) : std::string();

    TableColumnInfo message;
    if (const std::string* date = TextOf(row, "send_date")) message.InsertNameProp("send_date", *date);
    if (const std::string* from = TextOf(row, "from_id")) message.InsertNameProp("from_id", *from);
    const long long* sender = IntegerOf(row, "is_from_me");
    message.InsertNameProp("is_from_me", sender ? *sender : 0LL);
    message.InsertNameProp("send_state", std::string(Contains(TextOf(row, "msg_status"), "pending") ? "1" : "0"));

    std::string body;
    const std::string* text = TextOf(row, "ZTEXT");
    const std::string* metadata = TextOf(row, "ZMETADATA");
    if (text && !text->empty()) {
      body = *text;
    } else if (metadata && !metadata->empty()) {
      body = *metadata;
    }

    tagMsgContentType kind = kViberMsgText;
    const std::string* systemType = TextOf(row, "ZSYSTEMTYPE");
    const bool rich = systemType && (*systemType == "rich" || *systemType == "formatted");
    if (rich) {
      ParseMessageContent(body, kind, message);
    } else if (systemType) {
      kind = static_cast<tagMsgContentType>(KindOfSystemType(*systemType));
    }
    if (!rich) message.InsertNameProp("text", body);

    // An attachment or call entry that cannot be read costs only its own
    // keys; the message is kept.
    if (const long long* attachment = IntegerOf(row, "ZATTACHMENT")) {
      KeepFirstFailure(first,
                       ReadAttachment(attachments, std::to_string(*attachment), backupRoot, kind, photoPaths, message));
    }
    message.InsertNameProp("type", static_cast<long long>(kind));
    if (kind == kViberMsgCallLog) {
      KeepFirstFailure(first, ReadCallEntry(callEntries, messageId, message));
    } else if (kind == kViberMsgAudio) {
      AddVoiceDuration(body, messageId, message);
    }
    messages.push_back(std::move(message));
    return first;
  });
}

void AddPhotoPaths(const std::string& assetId, const PhotoPathMap& photoPaths, TableColumnInfo& message) {
  // "<UUID>/L0/001": the asset key is the part before the first '/'.
  const size_t slash = assetId.find('/');
  if (slash == std::string::npos) return;
  auto found = photoPaths.find(assetId.substr(0, slash));
  if (found == photoPaths.end()) return;
  const std::vector<std::string>& paths = found->second;
  auto at = [&paths](size_t i) { return i < paths.size() ? paths[i] : std::string(); };
  message.InsertNameProp("other_file_path", at(0));
  message.InsertNameProp("origin_file_path", at(1));
  message.InsertNameProp("thumb_file_path", at(2));
}

int ReadAttachment(ChatLookup& lookup, const std::string& attachmentId, const std::string& backupRoot,
                   tagMsgContentType& kind, const PhotoPathMap& photoPaths, TableColumnInfo& message) {
  if (attachmentId.empty()) {
    message.InsertNameProp("backup_media", std::string());
    message.InsertNameProp("media_path", std::string());
    return kResultOk;
  }
  int rc = kResultOk;
  sqlite3_stmt* row = lookup.First(attachmentId, rc);
  if (rc == kResultStepFailed) {
    message.InsertNameProp("backup_media", std::string());
    message.InsertNameProp("media_path", std::string());
  }
  if (rc != kResultOk) return rc;
  std::string name, type, asset;
  if (row != nullptr) {
    name = GetSqliteColumnText(row, 0);
    type = GetSqliteColumnText(row, 1);
    asset = GetSqliteColumnText(row, 2);
  }

  std::string relative;
  kind = static_cast<tagMsgContentType>(GetViberMediaTypeAndRelativePath(type, name, relative));
  const std::string backup = GetBackupFilePath(backupRoot, DeviceFileName2BackupName(kViberDomain, relative));
  if (!asset.empty()) AddPhotoPaths(asset, photoPaths, message);
  if (kind == kViberMsgFile) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      const int code = GetBackupFileType(name.substr(dot), kMatchFileSuffix);
      message.InsertNameProp("media_type", static_cast<long long>(code >= 1 && code <= 4 ? code : -1));
    }
  }
  message.InsertNameProp("backup_media", backup);
  message.InsertNameProp("media_path", relative);
  return kResultOk;
}

int ReadCallEntry(ChatLookup& lookup, const std::string& messageId, TableColumnInfo& message) {
  int rc = kResultOk;
  if (sqlite3_stmt* row = lookup.First(messageId, rc)) {
    const int count = sqlite3_column_count(row);
    for (int i = 0; i < count; ++i) GetSqliteColumnValue(row, i, message);
  }
  if (rc != kResultOk) return rc;
  // Only a call of no duration counts as unanswered; a duration that is
  // absent is not taken as one here.
  const long long* duration = IntegerOf(message, "duration");
  const bool noDuration = duration != nullptr && *duration == 0;
  const std::string* callType = TextOf(message, "call_type");
  long long code = 0;
  if (Contains(callType, "outgoing")) {
    code = noDuration ? 1 : 0;
    message.texts.erase("call_type");
  } else if (Contains(callType, "missed")) {
    code = noDuration ? 2 : 0;
    message.texts.erase("call_type");
  }
  message.InsertNameProp("call_type", code);
  return kResultOk;
}

}  // namespace

int SearchViberMessageDataExtend(sqlite3* db, sqlite3*, const std::string& conversationId,
                                 const std::string& backupRoot, const PhotoPathMap& photoPaths,
                                 std::vector<TableColumnInfo>& messages) {
  try {
    return ReadMessages(db, conversationId, backupRoot, photoPaths, messages);
  } catch (const std::exception& e) {
    Log(3, "SearchViberMessageDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchViberMessageDataExtend: unknown exception\n");
  }
  return kResultStepFailed;
}

void ParseMessageContent(const std::string& body, tagMsgContentType& kind, TableColumnInfo& message) {
  try {
    Json::Value parsed;
    // Whatever the reader leaves is looked at; a body that is no JSON at
    // all leaves null.
    ParseStringToJson(body.c_str(), static_cast<int>(body.size()), parsed);
    if (parsed.isArray()) {
      for (const Json::Value& element : parsed) {
        const Json::Value& action = Member(element, "Action");
        const Json::Value& name = Member(action, "name");
        if (!action.isObject() || !name.isString() || name.asString() != "addcontact") continue;
        kind = kViberMsgContactCard;
        const Json::Value& parameters = Member(action, "parameters");
        if (parameters.isObject()) {
          message.InsertNameProp("contact_number", JsonText(Member(parameters, "contact_number")));
          message.InsertNameProp("contact_name", JsonText(Member(parameters, "contact_name")));
        }
        return;
      }
    } else if (parsed.isObject()) {
      const Json::Value& data = Member(parsed, "pa_message_data");
      const Json::Value& info = Member(data, "pa_info");
      const Json::Value& name = Member(info, "name");
      if (!data.isObject() || !info.isObject() || !name.isString() || name.asString() != "Location") return;
      const Json::Value& buttons = Member(Member(data, "rich_media"), "Buttons");
      if (buttons.isNull()) return;
      kind = kViberMsgLocation;
      message.InsertNameProp("location_info", JsonText(Member(Element(buttons, 1), "Text")));
    }
  } catch (const std::exception& e) {
    Log(3, "ParseMessageContent: %s\n", e.what());
  }
}

int SearchViberAttachmentDataExtend(sqlite3* db, sqlite3*, const std::string& attachmentId,
                                    const std::string& backupRoot, tagMsgContentType& kind,
                                    const PhotoPathMap& photoPaths, TableColumnInfo& message) {
  try {
    ChatLookup lookup(db, kAttachmentQuery, "viber attachment");
    return ReadAttachment(lookup, attachmentId, backupRoot, kind, photoPaths, message);
  } catch (const std::exception& e) {
    Log(3, "SearchViberAttachmentDataExtend: %s\n", e.what());
  }
  return kResultStepFailed;
}

int GetViberMediaTypeAndRelativePath(const std::string& typeWord, const std::string& fileName,
                                     std::string& relativePath) {
  struct Word {
    const char* word;
    int kind;
    const char* folder;  // null: no file of its own
  };
  static const Word kWords[] = {
      {"picture", kViberMsgPicture, "Documents/Attachments/"},
      {"video", kViberMsgVideo, "Documents/Attachments/"},
      {"file", kViberMsgFile, "Documents/FileMessages/"},
      {"instantVideo", kViberMsgInstantVideo, "Documents/InstantVideos/"},
      {"sticker", kViberMsgSticker, nullptr},
      {"audio", kViberMsgAudio, "Documents/VoiceMessages/"},
      {"gif", kViberMsgPicture, "Documents/FileMessages/"},
  };
  for (const Word& w : kWords) {
    if (typeWord != w.word) continue;
    if (w.folder != nullptr) relativePath = w.folder + fileName;
    return w.kind;
  }
  return kViberMsgText;
}

int SearchViberCallDataExtend(sqlite3* db, const std::string& messageId, TableColumnInfo& message) {
  try {
    ChatLookup lookup(db, kCallEntryQuery, "viber call entry");
    return ReadCallEntry(lookup, messageId, message);
  } catch (const std::exception& e) {
    Log(3, "SearchViberCallDataExtend: %s\n", e.what());
  }
  return kResultStepFailed;
}
