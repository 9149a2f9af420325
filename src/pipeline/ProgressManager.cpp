/*
 * Builds the progress document and hands it to the host; a std::exception on the way is logged and
 * goes no further. A step is counted before its text is built, so a message that fails still
 * leaves the count moved on.
 */
#include "pipeline/ProgressManager.h"

#include <exception>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "pipeline/HostMessages.h"

namespace {

int Send(HostCallback callback, CallbackTypeExtend code, ProgressManager& progress, bool advance) {
  try {
    std::string doc = advance ? progress.Advance() : progress.Document();
    SendHostMessage(callback, code, doc);
  } catch (const std::exception& e) {
    Log(3, "progress message %d not sent: %s\n", static_cast<int>(code), e.what());
  }
  return 0;
}

}  // namespace

std::string ProgressManager::Advance() {
  current += step;
  return Document();
}

std::string ProgressManager::Document() const { return GetProgressString(current, total); }

int ProgressManager::CallbackProgressBegin() {
  return callback != nullptr ? Send(callback, kMsgProgressBegin, *this, false) : 0;
}

int ProgressManager::CallbackProgressing() {
  // Without a host no text is built, but the step must still count.
  if (callback == nullptr) {
    current += step;
    return 0;
  }
  return Send(callback, kMsgProgressStep, *this, true);
}

int ProgressManager::CallbackProgressEnd() {
  return callback != nullptr ? Send(callback, kMsgProgressEnd, *this, false) : 0;
}
