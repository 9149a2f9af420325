#include "pipeline/HostMessages.h"

#include <json/json.h>

#include <climits>
#include <exception>

#include "DeviceSalvage.h"
#include "common/JsonText.h"

void SendHostMessage(HostCallback callback, CallbackTypeExtend code,
                     const std::string& text) noexcept {
  if (callback == nullptr) return;
  try {
    if (code == kMsgPackageEnd) {
      callback(code, nullptr, 0);
      return;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) {
      Log(3, "message %d of %zu bytes is too long for the host, not sent\n", static_cast<int>(code),
          text.size());
      return;
    }
    callback(code, text.c_str(), static_cast<int>(text.size()));
  } catch (const std::exception& e) {
    Log(3, "host callback threw on message %d: %s\n", static_cast<int>(code), e.what());
  } catch (...) {
    Log(3, "host callback threw on message %d\n", static_cast<int>(code));
  }
}

std::string GenerateErrorJsonString(int error_code, const std::string& search_type, int line) {
  Json::Value doc;
  doc["error_code"] = error_code;
  doc["search_type"] = search_type;
  doc["line"] = line;
  return JsonToString(doc);
}

std::string GenerateMediaJsonString(const FileItem& item) {
  Json::Value doc;
  doc["relative_fullpath"] = item.relative_fullpath;
  doc["src_fullpath"] = item.src_fullpath;
  return JsonToString(doc);
}

void SendScanError(HostCallback callback, int code, const ErrorSite& site) noexcept {
  if (callback == nullptr) return;
  try {
    SendHostMessage(callback, kMsgError, GenerateErrorJsonString(code, site.search_type, site.line));
  } catch (const std::exception& e) {
    Log(3, "error document for %s not sent: %s\n", site.search_type, e.what());
  }
}
