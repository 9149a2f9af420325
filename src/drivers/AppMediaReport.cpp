#include "drivers/AppMediaReport.h"

#include <cstdint>
#include <exception>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/ConfigDatabase.h"
#include "common/JsonTextWriter.h"
#include "pipeline/HostMessages.h"
#include "pipeline/KoDealControl.h"

namespace {

// The app whose wanted type admits a per-file code; false for any other.
bool PerFileWanted(int code) {
  switch (code) {
    case kMsgWhatsAppMedia: return IsScanWanted(kScanTypeWhatsApp);
    case kMsgLineMedia: return IsScanWanted(kScanTypeLine);
    case kMsgKikMediaFile: return IsScanWanted(kScanTypeKik);
    case kMsgViberMedia: return IsScanWanted(kScanTypeViber);
    case kMsgWeChatMedia: return IsScanWanted(kScanTypeWeChat);
    default: return false;
  }
}

bool SummaryWanted(CallbackTypeExtend kind) {
  switch (kind) {
    case kMsgMediaSummary2: return IsScanWanted(kScanTypeMediaSummary2);
    case kMsgMediaSummary4: return IsScanWanted(kScanTypeMediaSummary4);
    case kMsgMediaSummary1: return IsScanWanted(kScanTypeMediaSummary1);
    case kMsgMediaSummary3: return IsScanWanted(kScanTypeMediaSummary3);
    default: return false;  // 68: media without summary
  }
}

// One file's element, {"backup_path", "relative_path", "type"}, as the
// writer gives it at depth 2 of its document.
void AppendElement(const MediaEntry& entry, JsonTextBuffer& out) {
  static const char kBackupPath[] = "\"backup_path\" : ";
  static const char kRelativePath[] = "\"relative_path\" : ";
  static const char kType[] = "\"type\" : ";
  out.push_back('{');
  AppendJsonLineStart(3, out);
  out.append(kBackupPath, sizeof kBackupPath - 1);
  AppendJsonString(std::get<0>(entry).data(), std::get<0>(entry).size(), out);
  out.push_back(',');
  AppendJsonLineStart(3, out);
  out.append(kRelativePath, sizeof kRelativePath - 1);
  AppendJsonString(std::get<1>(entry).data(), std::get<1>(entry).size(), out);
  out.push_back(',');
  AppendJsonLineStart(3, out);
  out.append(kType, sizeof kType - 1);
  AppendJsonString(std::get<2>(entry).data(), std::get<2>(entry).size(), out);
  AppendJsonLineStart(2, out);
  out.push_back('}');
}

// The text JsonToString gives for {"media_file": [the elements of `first`
// to `last`], "size": *size}: the list left out when empty, the size when
// `size` is null. Written straight from the entries, as one report sends
// one such text per file of a backup's hundreds of thousands.
void AppendMediaDocument(const MediaEntry* first, const MediaEntry* last, const uint64_t* size, JsonTextBuffer& out) {
  static const char kMediaFile[] = "\"media_file\" : ";
  static const char kSize[] = "\"size\" : ";
  out.push_back('{');
  if (first != last) {
    AppendJsonLineStart(1, out);
    out.append(kMediaFile, sizeof kMediaFile - 1);
    AppendJsonLineStart(1, out);
    out.push_back('[');
    for (const MediaEntry* entry = first; entry != last; ++entry) {
      if (entry != first) out.push_back(',');
      AppendJsonLineStart(2, out);
      AppendElement(*entry, out);
    }
    AppendJsonLineStart(1, out);
    out.push_back(']');
    if (size != nullptr) out.push_back(',');
  }
  if (size != nullptr) {
    AppendJsonLineStart(1, out);
    out.append(kSize, sizeof kSize - 1);
    AppendJsonInteger(static_cast<long long>(*size), out);
  }
  AppendJsonLineStart(0, out);
  out.push_back('}');
}

void Send(HostCallback callback, CallbackTypeExtend code, JsonTextBuffer& text) {
  const char* bytes = text.c_str();  // a NUL after the text, as every message has
  SendHostDocument(callback, code, bytes, text.size());
}

int Report(CallbackTypeExtend kind, const std::vector<MediaEntry>& files, HostCallback callback) {
  int result = 0;
  size_t listed = 0;
  for (const MediaEntry& entry : files) {
    if (StopRequested()) {
      result = 1;
      break;
    }
    const int code = GetDomainType(std::get<2>(entry));
    if (PerFileWanted(code)) {
      JsonTextBuffer single;
      AppendMediaDocument(&entry, &entry + 1, nullptr, single);
      Send(callback, static_cast<CallbackTypeExtend>(code), single);
    }
    ++listed;
  }
  if (SummaryWanted(kind)) {
    const uint64_t size = files.size();
    JsonTextBuffer summary;
    AppendMediaDocument(files.data(), files.data() + listed, &size, summary);
    Send(callback, kind, summary);
  }
  return result;
}

}  // namespace

int GetAppMediaType(CallbackTypeExtend kind, const std::vector<MediaEntry>& files,
                    HostCallback callback) {
  try {
    return Report(kind, files, callback);
  } catch (const std::exception& e) {
    Log(3, "ERROR : app media report failed: %s\n", e.what());
  } catch (...) {
    Log(3, "ERROR : app media report failed\n");
  }
  return 0;
}
