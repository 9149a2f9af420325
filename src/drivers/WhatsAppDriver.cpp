#include "drivers/WhatsAppDriver.h"

#include <exception>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "extract/chat/WhatsAppDocument.h"
#include "extract/chat/WhatsAppLowReader.h"
#include "extract/chat/WhatsAppReader.h"

namespace {

// Line numbers written into the WhatsApp driver's error lines.
constexpr int kParseLine = 345;
constexpr int kChatOpenLine = 371;
constexpr int kContactOpenLine = 384;
constexpr int kOlderSearchLine = 413;
constexpr int kCurrentSearchLine = 429;

int ReadOlderStore(FrameElement& element, Json::Value& document) {
  std::vector<WhatsAppLowVersionInfo> sessions;
  int rc = SearchwhatsAppLowVersion(element.dbs[0], element.backupRoot, sessions);
  if (!FrameKeepsRecords(rc, sessions.size())) return rc;
  document = PackageLowWhatsAppToJson(sessions);
  return rc;
}

// The current store's document is written while it is read, session by
// session: nothing reads it before the host (no merge, no names).
int WriteCurrentStore(FrameElement& element, JsonTextBuffer& text, bool& written) {
  WhatsAppDocumentWriter document(text, 0);
  // A session whose text could not be written whole leaves no document.
  bool broken = false;
  int rc = ReadWhatsAppChatSessions(element.dbs[0], element.dbs[1], element.backupRoot.c_str(),
                                    [&](ChatSessionInfoExtend& session) {
                                      try {
                                        document.Add(session);
                                      } catch (...) {
                                        broken = true;
                                        throw;
                                      }
                                    });
  if (broken || !FrameKeepsRecords(rc, document.count())) return rc;
  document.Finish();
  written = true;
  return rc;
}

int RunWhatsAppDriver(const char* json, int length, HostCallback callback) {
  // Backups described by a Manifest.mbdb hold the older store.
  const bool older = is_low_ios_ver.load();
  DriverFrame frame;
  frame.name = "SearchWhatsappDataExtend";
  frame.rootKey = "whatsapp_backup_dbs";
  FrameField chat{"whatsapp_db", kChatOpenLine, "whatsapp db : %s\n"};
  FrameField contacts{"whatsapp_contact_db", kContactOpenLine,
                      older ? nullptr : "whatsapp contact db : %s\n"};
  // A chat store that came without the address book, or with one that does
  // not open, is still read.
  contacts.optional = true;
  contacts.lendsOnly = true;
  frame.fields = {chat, contacts};
  if (older) {
    frame.extract = [](FrameElement& element, Json::Value& document, int& searchLine) {
      searchLine = kOlderSearchLine;
      return ReadOlderStore(element, document);
    };
  } else {
    frame.extractText = [](FrameElement& element, JsonTextBuffer& text, bool& written, int& searchLine) {
      searchLine = kCurrentSearchLine;
      return WriteCurrentStore(element, text, written);
    };
  }
  frame.searchLineFormat = "ERROR CODE : %d, fail to search whatsapp chatssesion, at line : %d\n";
  frame.searchLine = kCurrentSearchLine;
  frame.scanType = kScanTypeWhatsApp;
  frame.messageCode = kMsgWhatsApp;
  frame.parseLine = kParseLine;
  return RunDriverFrame(frame, json, length, callback);
}

}  // namespace

int SearchWhatsappDataExtend(const char* json, int length, HostCallback callback) {
  try {
    return RunWhatsAppDriver(json, length, callback);
  } catch (const std::exception& e) {
    Log(3, "SearchWhatsappDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchWhatsappDataExtend: unknown exception\n");
  }
  return kResultStepFailed;
}
