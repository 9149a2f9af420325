// Enumerations and the callback type of the host interface. They stand at
// global scope under these names because the exported entry points' names
// encode them.
#ifndef BRINDLE_API_PACKAGE_TYPES_H
#define BRINDLE_API_PACKAGE_TYPES_H

#define BRINDLE_API __attribute__((visibility("default")))

// One numbering for the classified file types (1 to 37) and for the
// messages sent to the host (38 to 77).
enum CallbackTypeExtend : int {
  // File types 1 to 4: media kinds (1 image, 3 video, 2 and 4 as the
  // configuration database defines them).
  kFileImage = 1,
  kFileMedia2 = 2,
  kFileVideo = 3,
  kFileMedia4 = 4,
  kFileManifestDb = 32,
  kFileManifestMbdb = 33,
  kFileKikAttachment = 34,
  kFileNoteAttachment = 35,
  kFileUnknown = 37,

  kMsgKik = 38,
  kMsgKikMedia = 39,
  kMsgViber = 40,
  kMsgCallHistory = 41,
  kMsgSafari = 42,
  kMsgLine = 43,
  kMsgContacts = 45,
  kMsgMessages = 46,
  kMsgNotes = 47,
  kMsgCalendar = 48,
  kMsgReminders = 49,
  kMsgSafariHistory = 50,
  kMsgWhatsApp = 51,
  kMsgWeChat = 52,
  kMsgVoicemail = 53,
  kMsgVoiceMemos = 54,
  kMsgBooks = 55,
  kMsgPhotos = 56,
  kMsgMediaSummary2 = 58,
  kMsgMediaSummary4 = 59,
  kMsgMediaSummary1 = 60,
  kMsgMediaSummary3 = 61,
  kMsgOtherNotes = 62,
  kMsgWhatsAppMedia = 63,
  kMsgLineMedia = 64,
  kMsgKikMediaFile = 65,
  kMsgViberMedia = 66,
  kMsgWeChatMedia = 67,
  kMsgMediaNoSummary = 68,
  kMsgError = 69,
  kMsgPackageEnd = 74,
  kMsgProgressBegin = 75,
  kMsgProgressStep = 76,
  kMsgProgressEnd = 77,
};

// The data the host can ask for; 0 means everything.
enum ScanType : int {
  kScanTypeAll = 0,
  kScanTypeWeChat = 1,
  kScanTypeLine = 2,
  kScanTypeWhatsApp = 3,
  kScanTypeKik = 4,
  kScanTypeViber = 5,
  kScanTypeVoiceMemos = 6,
  kScanTypeVoicemail = 7,
  kScanTypeCallHistory = 8,
  kScanTypeSafari = 9,
  kScanTypeContacts = 10,
  kScanTypeMessages = 11,
  kScanTypeNotes = 12,
  kScanTypeCalendar = 13,
  kScanTypeReminders = 14,
  kScanTypeSafariHistory = 15,
  kScanTypeBooks = 16,
  kScanTypePhotos = 17,
  kScanTypeOtherNotes = 18,
  kScanTypeMediaSummary1 = 19,
  kScanTypeMediaSummary2 = 20,
  kScanTypeMediaSummary3 = 21,
  kScanTypeMediaSummary4 = 22,
};

// The host's callback: message code, JSON text (NUL after `length` bytes)
// or null for the package end. Its result is ignored.
typedef int (*HostCallback)(CallbackTypeExtend code, const char* json, int length);

#endif  // BRINDLE_API_PACKAGE_TYPES_H
