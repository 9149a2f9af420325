/*
 * Describes three reading runs, for contacts, call history and voicemail, as DriverFrames that
 * RunDriverFrame carries out. The shared state is the caller's phone-number map: the contacts run
 * fills it from its merged document, and the other two take it as const and use it to put names
 * into their own documents. Contacts must therefore run first, or the later runs miss the names it
 * would have added.
 */
#include "drivers/ContactDrivers.h"

#include <vector>

#include "drivers/DriverFrame.h"
#include "extract/system/CallHistoryDocument.h"
#include "extract/system/CallHistoryReader.h"
#include "extract/system/ContactDocument.h"
#include "extract/system/ContactReader.h"
#include "extract/system/VoiceMailReader.h"
#include "filter/CallHistoryFilter.h"
#include "filter/ContactFilter.h"

int SearchContactDataExtend(const char* json, int length, PhoneNameMap& phoneNames,
                            HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchContactDataExtend";
  frame.rootKey = "contact_backup_dbs";
  // The final pass hands over a contacts store whose images store never
  // came: its people are read without images. An images store that does
  // not open costs only the images.
  FrameField images{"contact_img_db", 943, "contact img db : %s\n"};
  images.optional = true;
  images.lendsOnly = true;
  // The order matters, since the extract step takes the contacts store as dbs[0] and the images
  // store as dbs[1].
  frame.fields = {FrameField{"contact_db", 929, "contact db : %s\n"}, images};
  frame.extract = [](FrameElement& element, Json::Value& document, int&) {
    std::vector<ContactInfoExtend> records;
    const int rc = SearchContactPerson(element.dbs[0], element.dbs[1], records);
    // The document is replaced only when there are records to keep, while the reader's code goes
    // back in both cases.
    if (FrameKeepsRecords(rc, records.size())) document = PackageContactDataToJsonExtend(records, 0);
    return rc;
  };
  frame.searchLineFormat = "ERROR CODE : %d, fail to search contact, at line : %d\n";
  frame.searchLine = 955;
  frame.deletedSearch = &SearchContactDeleteData;
  frame.filter = &FilterContactData;
  // The map is filled from the merged document whether or not contacts
  // are wanted: Messages, calls and voicemail need the names.
  frame.postStep = [&phoneNames](Json::Value& document) { FillPhoneNameMap(document, phoneNames); };
  // Filling the map needs only the finished document, so it can wait until after the report. The
  // two drivers below leave this unset, because their step adds names that have to be in the
  // document before it is sent.
  frame.postStepAfterReport = true;
  frame.scanType = kScanTypeContacts;
  frame.messageCode = kMsgContacts;
  frame.parseLine = 907;
  frame.deletedParseLine = 1022;
  return RunDriverFrame(frame, json, length, callback);
}

int SearchCallHistoryDataExtend(const char* json, int length, const PhoneNameMap& phoneNames,
                                HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchCallHistoryDataExtend";
  frame.rootKey = "callhistory_backup_dbs";
  frame.fields = {FrameField{"callhistory_db", 1155, "callhsitory db : %s\n"}};
  // One store and no extra arguments, so the general wrapper joins reader and packager; contacts
  // needs a second store and voicemail the backup root, hence their own lambdas.
  frame.extract = ReadFirstDatabase(&SearchCallHistoryInfo, &PackageCallHistoryDataToJsonExtend);
  frame.searchLineFormat = "ERROR CODE : %d, fail to search callhistory, at line : %d\n";
  frame.searchLine = 1166;
  frame.deletedSearch = &SearchCallHistoryDeleteData;
  frame.filter = &FilterCallHistoryData;
  frame.postStep = [&phoneNames](Json::Value& document) {
    FindCallNameByPhoneNumber(document, phoneNames);
  };
  frame.scanType = kScanTypeCallHistory;
  frame.messageCode = kMsgCallHistory;
  frame.parseLine = 1134;
  frame.deletedParseLine = 1208;
  return RunDriverFrame(frame, json, length, callback);
}

int SearchVoiceMailDataExtend(const char* json, int length, const PhoneNameMap& phoneNames,
                              HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchVoiceMailDataExtend";
  frame.rootKey = "voice_mail_backup_dbs";
  frame.fields = {FrameField{"voice_mail_db", 3241, "voice mail db : %s\n"}};
  frame.extract = [](FrameElement& element, Json::Value& document, int&) {
    std::vector<VoiceMailInfo> records;
    const int rc = SearchVoiceMailItems(element.dbs[0], nullptr, element.backupRoot, records);
    // Only the code is passed here, not the number of records, unlike in the contacts step.
    if (FrameKeepsRecords(rc)) document = PackageVoiceMailDataToJsonExtend(records, 0);
    return rc;
  };
  frame.postStep = [&phoneNames](Json::Value& document) {
    FindVoiceSenderNameByPhoneNumber(document, phoneNames);
  };
  frame.scanType = kScanTypeVoicemail;
  frame.messageCode = kMsgVoicemail;
  frame.parseLine = 3192;
  return RunDriverFrame(frame, json, length, callback);
}
