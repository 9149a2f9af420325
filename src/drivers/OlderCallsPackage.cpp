#include "drivers/OlderCallsPackage.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <unordered_map>
#include <utility>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "filter/ContactFilter.h"
#include "filter/DeletedRecordRead.h"

namespace {

constexpr char kCodeLineFormat[] = "ERROR CODE : %d, at line : %d\n";

// Runs the nested merges on the merged list with the top-level duplicates.
using NestedStep = std::function<void(Json::Value& mergedList, const DuplicateList& duplicates)>;

struct NestedMember {
  const char* name;
  const char* listKey;
  JsonLess less;
  int parseLine;  // 0: a parse failure is not logged
  int noBaseLine;
  NestedStep nested;
};

int RunNested(const NestedMember& member, const PackageParam& texts, char** out, int* outLength) {
  Log(1, "%s Begin:\n", member.name);
  std::vector<Json::Value> documents;
  int rc = GetJsonVector(texts.texts, texts.lengths, texts.count, documents);
  if (rc != kResultOk) {
    if (member.parseLine != 0) {
      Log(3, kCodeLineFormat, rc, member.parseLine);
      Log(1, "%s End.", member.name);
    }
    return rc;
  }
  Json::Value document;
  DuplicateList duplicates;
  // A record met again, in the base document too, is folded into the one
  // kept: none of its nested records is lost.
  rc = MergeDocuments(documents, member.listKey, member.less, document, duplicates, ListRepeats::kFold);
  if (rc != kResultOk) {
    Log(3, kCodeLineFormat, rc, member.noBaseLine);
    Log(1, "%s End.", member.name);
    return rc;
  }
  documents.clear();  // the merged copy holds all that is needed now
  member.nested(document[member.listKey], duplicates);
  SerializeJsonToString(std::move(document), out, outLength);
  Log(1, "%s End.", member.name);
  return kResultOk;
}

template <typename Run>
int Guarded(const char* name, Run run) noexcept {
  try {
    return run();
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", name);
  }
  return kResultStepFailed;
}

// The single-level members log both lines before the merge.
int RunCommon(const char* name, const char* listKey, const JsonLess& less, const PackageParam& texts,
              char** out, int* outLength, ListRepeats repeats) {
  Log(1, "%s Begin:\n", name);
  Log(1, "%s End.", name);
  return MergeTextsLess(texts.texts, texts.lengths, texts.count, listKey, less, out, outLength, repeats);
}

const JsonLess& WholeValueLess() {
  static const JsonLess less = &JsonValueComp;
  return less;
}

// One single-level member: both log lines, then the common merge.
int RunCommonCall(const char* name, const char* listKey, const JsonLess& less, const PackageParam& texts,
                  char** out, int* outLength, ListRepeats repeats = ListRepeats::kDrop) noexcept {
  return Guarded(name, [&] { return RunCommon(name, listKey, less, texts, out, outLength, repeats); });
}

int RunExtendCall(const char* name, const char* listKey, const std::vector<Json::Value>& documents,
                  std::string& out) noexcept {
  return Guarded(name, [&] {
    Log(1, "%s Begin:\n", name);
    Log(1, "%s End.", name);
    return MergeDocumentsLess(documents, listKey, WholeValueLess(), out);
  });
}

// "content", then "send_date"; the message's own WhatsApp id last, so that
// two messages of one second stay two.
void MergeWhatsAppMessages(Json::Value& list, const DuplicateList& duplicates) {
  static const JsonLess less = JsonLessByKeyList({"content", "send_date", "ZSTANZAID"});
  MergeNestedLists(list, duplicates, "messages", less);
}

bool EmptyIdentifier(const Json::Value& identifier) {
  return identifier.isNull() || (identifier.isString() && identifier.asString().empty());
}

// Messages by "guid", and a message listed once per attachment by the
// attachment's own guid. A deleted message recovered without a guid
// identifies nothing by it: it is only the same message as an equal one.
bool MessageLess(const Json::Value& a, const Json::Value& b) {
  const Json::Value& ga = DeletedMember(a, "guid");
  const Json::Value& gb = DeletedMember(b, "guid");
  if (ga != gb) return ga < gb;
  if (EmptyIdentifier(ga)) return a < b;
  return DeletedMember(a, "attach_guid") < DeletedMember(b, "attach_guid");
}

void MergeSmsContent(Json::Value& list, const DuplicateList& duplicates) {
  MergeNestedLists(list, duplicates, "content", &MessageLess);
}

// The members of a conversation as (number or address, service), sorted:
// names matched to members later do not change who they are.
std::vector<std::pair<std::string, std::string>> MemberKeys(const Json::Value& conversation) {
  std::vector<std::pair<std::string, std::string>> keys;
  const Json::Value& members = DeletedMember(conversation, "members");
  if (!members.isArray()) return keys;
  for (const Json::Value& member : members) {
    keys.emplace_back(DeletedMemberText(member, "phone_number"), DeletedMemberText(member, "service"));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A conversation is its chat identifier. Those without one (a message
// whose handle row is gone, deleted messages outside any room) are told
// apart by "is_group" and their members.
bool ConversationLess(const Json::Value& a, const Json::Value& b) {
  const Json::Value& ia = DeletedMember(a, "chat_identifier");
  const Json::Value& ib = DeletedMember(b, "chat_identifier");
  const bool emptyA = EmptyIdentifier(ia);
  const bool emptyB = EmptyIdentifier(ib);
  if (emptyA != emptyB) return emptyA;
  if (!emptyA) return ia < ib;
  const Json::Value& ga = DeletedMember(a, "is_group");
  const Json::Value& gb = DeletedMember(b, "is_group");
  if (ga != gb) return ga < gb;
  return MemberKeys(a) < MemberKeys(b);
}

// A note is its own id within its account. The notes merge appends deleted
// notes without an id or an account: each of those is a note of its own.
bool NoteLess(const Json::Value& a, const Json::Value& b) {
  const Json::Value& ia = DeletedMember(a, "id");
  const Json::Value& ib = DeletedMember(b, "id");
  if (ia != ib) return ia < ib;
  const Json::Value& aa = DeletedMember(a, "account");
  const Json::Value& ab = DeletedMember(b, "account");
  if (aa != ab) return aa < ab;
  return EmptyIdentifier(ia) && a < b;
}

void MergeNoteContent(Json::Value& list, const DuplicateList& duplicates) {
  MergeNestedLists(list, duplicates, "content", WholeValueLess());
}

// Sessions by "id"; a session met twice also gets the union of its messages.
void MergeWeChatSessions(Json::Value& list, const DuplicateList& duplicates) {
  MergeNestedLists(list, duplicates, "sessions", JsonLessByKey("id"),
                   [](Json::Value& user, const DuplicateList& sessions) {
                     MergeNestedLists(user["sessions"], sessions, "content", WholeValueLess());
                   });
}

}  // namespace

int PackageWhatsappData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const NestedMember member{
      "PackageWhatsappData", "whatsapp_chatsessions", JsonLessByKey("contact_id"), 462, 504,
      &MergeWhatsAppMessages};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageSMSData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const NestedMember member{"PackageSMSData", "SMS_content", &ConversationLess, 757, 799,
                                   &MergeSmsContent};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageNoteData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const NestedMember member{"PackageNoteData", "notes", &NoteLess, 0, 2597, &MergeNoteContent};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageWeChatData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const NestedMember member{"PackageWeChatData", "wechat_users", JsonLessByKey("wx_id"), 0, 3025,
                                   &MergeWeChatSessions};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageContactData(PackageParam texts, char** out, int* outLength, HostCallback) {
  // Contacts compare by the identity the contacts merge uses, worked out
  // once per record of this call. One document's own look-alikes (the same
  // person in two accounts) all stay.
  std::unordered_map<const Json::Value*, std::string> identities;
  const JsonLess byIdentity = [&identities](const Json::Value& a, const Json::Value& b) {
    auto identity = [&identities](const Json::Value& contact) -> const std::string& {
      auto found = identities.find(&contact);
      if (found == identities.end()) {
        found = identities.emplace(&contact, ContactDocumentIdentity(contact)).first;
      }
      return found->second;
    };
    return identity(a) < identity(b);
  };
  return RunCommonCall("PackageContactData", "contacts_info", byIdentity, texts, out, outLength,
                       ListRepeats::kKeep);
}

int PackageCallHistoryData(PackageParam texts, char** out, int* outLength, HostCallback) {
  return RunCommonCall("PackageCallHistoryData", "callhistory_records", WholeValueLess(), texts, out,
                       outLength);
}

int PackageSafariData(PackageParam texts, char** out, int* outLength, HostCallback) {
  return RunCommonCall("PackageSafariData", "safari_content", WholeValueLess(), texts, out, outLength);
}

int PackageSafariHisData(PackageParam texts, char** out, int* outLength, HostCallback) {
  return RunCommonCall("PackageSafariHisData", "safari_his_content", WholeValueLess(), texts, out, outLength);
}

int PackageCalendarData(PackageParam texts, char** out, int* outLength, HostCallback) {
  return RunCommonCall("PackageCalendarData", "calendar_content", WholeValueLess(), texts, out, outLength);
}

int PackageReminderData(PackageParam texts, char** out, int* outLength, HostCallback) {
  return RunCommonCall("PackageReminderData", "reminder_content", WholeValueLess(), texts, out, outLength);
}

int PackageCallHistoryDataExtend(const std::vector<Json::Value>& documents, std::string& out, HostCallback) {
  return RunExtendCall("PackageCallHistoryDataExtend", "callhistory_records", documents, out);
}

int PackageSafariDataExtend(const std::vector<Json::Value>& documents, std::string& out, HostCallback) {
  return RunExtendCall("PackageSafariDataExtend", "safari_content", documents, out);
}
