#include "drivers/AppMediaReport.h"

#include <json/json.h>

#include <exception>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/ConfigDatabase.h"
#include "common/JsonText.h"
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

int Report(CallbackTypeExtend kind, const std::vector<MediaEntry>& files, HostCallback callback) {
  Json::Value summary(Json::objectValue);
  summary["size"] = static_cast<Json::UInt64>(files.size());
  int result = 0;
  for (const MediaEntry& entry : files) {
    if (StopRequested()) {
      result = 1;
      break;
    }
    Json::Value element(Json::objectValue);
    element["backup_path"] = std::get<0>(entry);
    element["relative_path"] = std::get<1>(entry);
    element["type"] = std::get<2>(entry);
    const int code = GetDomainType(std::get<2>(entry));
    if (PerFileWanted(code)) {
      Json::Value single(Json::objectValue);
      single["media_file"].append(element);
      SendHostMessage(callback, static_cast<CallbackTypeExtend>(code), JsonToString(single));
    }
    summary["media_file"].append(std::move(element));
  }
  if (SummaryWanted(kind)) SendHostMessage(callback, kind, JsonToString(summary));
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
