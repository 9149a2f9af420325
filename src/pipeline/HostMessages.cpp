/*
 * Passes messages to the host callback and keeps both oversized texts and host exceptions from
 * causing harm to the caller. Each send checks for a null callback, then measures the text with
 * FitsHost, then calls through Deliver, the one place that invokes the callback. SendScanError
 * builds its JSON first and takes the same path.
 */
#include "pipeline/HostMessages.h"

#include <json/json.h>

#include <atomic>
#include <climits>
#include <exception>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"

namespace {

std::atomic<size_t> g_text_limit{static_cast<size_t>(INT_MAX)};

bool FitsHost(CallbackTypeExtend code, size_t size) {
  if (size <= g_text_limit.load()) return true;
  Log(3, "message %d of %zu bytes is too long for the host, not sent\n", static_cast<int>(code), size);
  return false;
}

// The call itself; what the host throws stays here.
void Deliver(HostCallback callback, CallbackTypeExtend code, const char* text, size_t size) noexcept {
  try {
    // The cast keeps the value because callers pass either 0 or a size within the limit, which
    // never exceeds INT_MAX. An exception leaving this noexcept function would end the process,
    // hence both handlers.
    callback(code, text, static_cast<int>(size));
  } catch (const std::exception& e) {
    Log(3, "host callback threw on message %d: %s\n", static_cast<int>(code), e.what());
  } catch (...) {
    Log(3, "host callback threw on message %d\n", static_cast<int>(code));
  }
}

}  // namespace

size_t HostTextLimit() noexcept { return g_text_limit.load(); }

void SetHostTextLimitForTests(size_t limit) noexcept {
  // Both 0 and values above INT_MAX become INT_MAX, so the cast in Deliver cannot overflow.
  g_text_limit.store(limit == 0 || limit > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : limit);
}

void SendHostMessage(HostCallback callback, CallbackTypeExtend code,
                     const std::string& text) noexcept {
  if (callback == nullptr) return;
  if (code == kMsgPackageEnd) {
    Deliver(callback, code, nullptr, 0);
    return;
  }
  if (FitsHost(code, text.size())) Deliver(callback, code, text.c_str(), text.size());
}

int SendHostDocument(HostCallback callback, CallbackTypeExtend code, const char* text, size_t size) noexcept {
  // Tested before the size, so without a host even an oversized document counts as success.
  if (callback == nullptr) return kResultOk;
  if (!FitsHost(code, size)) return kResultDocumentTooLarge;
  Deliver(callback, code, text, size);
  return kResultOk;
}

int SendHostDocument(HostCallback callback, CallbackTypeExtend code, const std::string& text) noexcept {
  return SendHostDocument(callback, code, text.c_str(), text.size());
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
    // The document is built inside the try because its allocation may throw, and this function is
    // noexcept.
    SendHostMessage(callback, kMsgError, GenerateErrorJsonString(code, site.search_type, site.line));
  } catch (const std::exception& e) {
    Log(3, "error document for %s not sent: %s\n", site.search_type, e.what());
  }
}
