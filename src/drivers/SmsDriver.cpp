#include "drivers/SmsDriver.h"

#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "extract/system/SmsDocument.h"
#include "extract/system/SmsReader.h"
#include "filter/SmsFilter.h"

namespace {

int RunSmsFrame(const char* json, int length, const PhoneNameMap& phoneNames, HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchSMSDataExtend";
  frame.rootKey = "sms_backup_dbs";
  frame.fields = {{"sms_db", 656, "sms db : %s\n"}};
  frame.extract = [](FrameElement& element, Json::Value& document, int&) {
    // Each conversation goes into the document as soon as it is read. A
    // failure costs only what it could not read: whatever was read goes on.
    SmsDocumentBuilder builder(0, element.strings);
    int rc = ReadSmsConversations(element.dbs[0], element.backupRoot,
                                  [&builder](SmsInfoExtend& conversation) { builder.Add(conversation); });
    if (FrameKeepsRecords(rc, builder.count())) document = builder.Take();
    return rc;
  };
  frame.searchLineFormat = "ERROR CODE : %d, fail to search sms handle member, at line : %d\n";
  frame.searchLine = 685;
  frame.deletedSearch = &SearchSmsDeleteData;
  frame.filter = [](Json::Value& first, Json::Value& deleted) { return FilterSMSData(first, deleted); };
  frame.postStep = [&phoneNames](Json::Value& first) { FindSMSNameByPhoneNumber(first, phoneNames); };
  frame.scanType = kScanTypeMessages;
  frame.messageCode = kMsgMessages;
  frame.parseLine = 633;
  frame.deletedParseLine = 727;
  return RunDriverFrame(frame, json, length, callback);
}

}  // namespace

int SearchSMSDataExtend(const char* json, int length, const PhoneNameMap& phoneNames, HostCallback callback) {
  try {
    return RunSmsFrame(json, length, phoneNames, callback);
  } catch (...) {
    return kResultStepFailed;  // the row itself could not be built
  }
}
