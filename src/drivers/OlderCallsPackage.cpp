#include "drivers/OlderCallsPackage.h"

#include <exception>
#include <functional>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"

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
  rc = MergeDocuments(documents, member.listKey, member.less, document, duplicates);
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
              char** out, int* outLength) {
  Log(1, "%s Begin:\n", name);
  Log(1, "%s End.", name);
  return MergeTextsLess(texts.texts, texts.lengths, texts.count, listKey, less, out, outLength);
}

const JsonLess& WholeValueLess() {
  static const JsonLess less = &JsonValueComp;
  return less;
}

// One single-level member: both log lines, then the common merge.
int RunCommonCall(const char* name, const char* listKey, const JsonLess& less, const PackageParam& texts,
                  char** out, int* outLength) noexcept {
  return Guarded(name, [&] { return RunCommon(name, listKey, less, texts, out, outLength); });
}

int RunExtendCall(const char* name, const char* listKey, const std::vector<Json::Value>& documents,
                  std::string& out) noexcept {
  return Guarded(name, [&] {
    Log(1, "%s Begin:\n", name);
    Log(1, "%s End.", name);
    return MergeDocumentsLess(documents, listKey, WholeValueLess(), out);
  });
}

void MergeWhatsAppMessages(Json::Value& list, const DuplicateList& duplicates) {
  MergeNestedLists(list, duplicates, "messages", JsonLessByKeys("content", "send_date"));
}

void MergeSmsContent(Json::Value& list, const DuplicateList& duplicates) {
  MergeNestedLists(list, duplicates, "content", JsonLessByKey("guid"));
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
  static const NestedMember member{
      "PackageSMSData", "SMS_content", JsonLessByKeys("phone_number", "service"), 757, 799, &MergeSmsContent};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageNoteData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const NestedMember member{"PackageNoteData", "notes", JsonLessByKey("ZIDENTIFIER"), 0, 2597,
                                   &MergeNoteContent};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageWeChatData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const NestedMember member{"PackageWeChatData", "wechat_users", JsonLessByKey("wx_id"), 0, 3025,
                                   &MergeWeChatSessions};
  return Guarded(member.name, [&] { return RunNested(member, texts, out, outLength); });
}

int PackageContactData(PackageParam texts, char** out, int* outLength, HostCallback) {
  static const JsonLess byGuid = JsonLessByKey("guid");
  return RunCommonCall("PackageContactData", "contacts_info", byGuid, texts, out, outLength);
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
