/*
 * Describes one chat store as a driver frame and runs it: the extract step reads the
 * conversations, then the calls, from the element's first database and packages both into one
 * document.
 */
#include "drivers/ViberDriver.h"

#include <exception>
#include <vector>

#include "DeviceSalvage.h"
#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "extract/chat/ViberDocument.h"
#include "extract/chat/ViberSessionReader.h"

namespace {

int RunViberFrame(const char* json, int length, const PhotoPathMap& photoPaths, HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchViberDataExtend";
  frame.rootKey = "viber_backup_dbs";
  frame.fields = {FrameField{"viber_db", 3499, "viber db : %s\n"}};
  frame.extract = [&photoPaths](FrameElement& element, Json::Value& document, int&) {
    std::vector<ViberChatSessionInfoEx> sessions;
    int rc = SearchViberChatSessionDataExtend(element.dbs[0], nullptr, element.backupRoot, photoPaths, sessions);
    // A stop skips the call list and leaves `document` untouched, so sessions already read are
    // dropped.
    if (rc == kResultStopped) return rc;
    // The call list is a table of its own: conversations that could not be
    // read do not cost it, nor it them.
    std::vector<TableColumnInfo> calls;
    const int callsRc = SearchViberCallExtend(element.dbs[0], calls);
    // The conversation read's failure takes precedence: codes 0 and 7 give 7, but 5 and 7 give 5.
    if (rc == kResultOk) rc = callsRc;
    // Both lists count together, so no sessions and three calls make three records.
    if (FrameKeepsRecords(rc, sessions.size() + calls.size())) {
      document = PackageViberStructsToJsonExtend(sessions, calls, 0);
    }
    return rc;
  };
  frame.searchLineFormat = "ERROR CODE : %d, fail to search viber, at line : %d\n";
  frame.searchLine = 3526;
  frame.scanType = kScanTypeViber;
  frame.messageCode = kMsgViber;
  frame.parseLine = 3450;
  return RunDriverFrame(frame, json, length, callback);
}

}  // namespace

int SearchViberDataExtend(const char* json, int length, const PhotoPathMap& photoPaths, HostCallback callback) {
  try {
    return RunViberFrame(json, length, photoPaths, callback);
  } catch (const std::exception& e) {
    Log(3, "SearchViberDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchViberDataExtend: unknown exception\n");
  }
  // Reached only after a caught exception, including one thrown while the frame is being built.
  return kResultStepFailed;
}
