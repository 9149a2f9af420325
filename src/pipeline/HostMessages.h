// Everything the library tells the host goes through SendHostMessage, so the
// callback's contract is kept in one place: a null callback is skipped, a
// text goes with its byte length and a NUL after it, the package end (74)
// goes as a null text and length 0, and nothing the host throws comes back.
#ifndef BRINDLE_PIPELINE_HOST_MESSAGES_H
#define BRINDLE_PIPELINE_HOST_MESSAGES_H

#include <string>

#include "api/PackageTypes.h"
#include "pipeline/InputFiles.h"

// Calls `callback` with `code` and `text` (its c_str() and byte length) and
// ignores the result. For kMsgPackageEnd `text` is not read: the host gets
// null and 0. Does nothing when `callback` is null, and sends nothing for a
// text longer than HostTextLimit() (logged at level 3). An exception thrown
// by the callback is caught and logged at level 3. Never throws.
void SendHostMessage(HostCallback callback, CallbackTypeExtend code,
                     const std::string& text = std::string()) noexcept;

// A driver's document: sent as SendHostMessage sends it. Returns 0 (also
// for a null callback), or kResultDocumentTooLarge, with nothing sent and
// a level-3 line, when the text is longer than HostTextLimit(): its length
// would not fit the callback's int. The driver reports that as its failure.
int SendHostDocument(HostCallback callback, CallbackTypeExtend code, const std::string& text) noexcept;
// The same for `size` bytes at `text`, a NUL right after them.
int SendHostDocument(HostCallback callback, CallbackTypeExtend code, const char* text, size_t size) noexcept;

// The longest text a message carries: INT_MAX bytes, the most the
// callback's length can say.
size_t HostTextLimit() noexcept;

// Lowers the limit, for tests that reach the refusal without building a
// 2 GB document; 0 restores INT_MAX.
void SetHostTextLimitForTests(size_t limit) noexcept;

// A call site that reports a failed scan: the data-type word and the fixed
// line number that tell the failing site apart.
struct ErrorSite {
  const char* search_type;
  int line;
};

inline constexpr ErrorSite kErrorAppMedia{"app_media", 201};
inline constexpr ErrorSite kErrorKikMedia{"kik media", 575};
inline constexpr ErrorSite kErrorVoiceMemo{"voice memo", 608};
inline constexpr ErrorSite kErrorKik{"kik", 648};
inline constexpr ErrorSite kErrorSafari{"safari", 706};
inline constexpr ErrorSite kErrorLine{"line", 747};
inline constexpr ErrorSite kErrorContact{"contact", 782};
inline constexpr ErrorSite kErrorSms{"sms", 809};
inline constexpr ErrorSite kErrorCallHistory{"callhistory", 836};
inline constexpr ErrorSite kErrorVoiceMail{"voice mail", 862};
inline constexpr ErrorSite kErrorNotes{"notes", 891};
inline constexpr ErrorSite kErrorSafariHistory{"safari hisotry", 957};  // the host matches this spelling
inline constexpr ErrorSite kErrorWhatsApp{"whatsapp", 987};
inline constexpr ErrorSite kErrorWeChat{"wechat", 1039};
inline constexpr ErrorSite kErrorBooks{"ibook", 1070};
inline constexpr ErrorSite kErrorPhoto{"photo", 1105};
inline constexpr ErrorSite kErrorViber{"viber", 1133};
inline constexpr ErrorSite kErrorOtherNote{"other_note", 1166};
inline constexpr ErrorSite kErrorPhotoFinal{"photo", 1315};
inline constexpr ErrorSite kErrorCalendar{"calendar", 1343};
inline constexpr ErrorSite kErrorReminder{"reminder", 1407};
// A backup's manifest that breaks part way, read by AddBackupFolder and by
// AddTypeBackupFolder (the lines of their log lines).
inline constexpr ErrorSite kErrorManifest{"manifest", 225};
inline constexpr ErrorSite kErrorTypeManifest{"manifest", 435};

// {"error_code": error_code, "search_type": search_type, "line": line} as
// JsonToString writes it (keys come out in byte order: "error_code", "line",
// "search_type"). May throw std::bad_alloc.
std::string GenerateErrorJsonString(int error_code, const std::string& search_type, int line);

// {"relative_fullpath": ..., "src_fullpath": ...} of `item` as JsonToString
// writes it; the domain is left out. May throw std::bad_alloc.
std::string GenerateMediaJsonString(const FileItem& item);

// Sends message 69 with the error document of `code` at `site`. Skipped for
// a null callback. Never throws.
void SendScanError(HostCallback callback, int code, const ErrorSite& site) noexcept;

#endif  // BRINDLE_PIPELINE_HOST_MESSAGES_H
