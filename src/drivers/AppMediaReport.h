// The app-media report: one list of media files turned into messages. Each
// file of a chat app's backup domain (the configuration database's
// `domain_type` rows say which app) goes to the host on its own, when its
// turn comes; then the whole list goes once as the summary of its kind.
#ifndef BRINDLE_DRIVERS_APP_MEDIA_REPORT_H
#define BRINDLE_DRIVERS_APP_MEDIA_REPORT_H

#include <string>
#include <tuple>
#include <vector>

#include "api/PackageTypes.h"

// (path of the file on disk, its relative path on the phone, its domain).
using MediaEntry = std::tuple<std::string, std::string, std::string>;

// Walks `files` in order, applying the pause-and-stop rule before each
// file. Per file: {"backup_path", "relative_path", "type": the domain} is
// listed, and when the domain's type is 63 to 67 (WhatsApp, Line, Kik,
// Viber, WeChat) and that app is wanted, {"media_file": [it]} goes out
// under that code. After the walk, also after a stop, a `kind` of 58 to 61
// whose media kind is wanted (20, 22, 19, 21) sends
// {"size": every entry of `files`, "media_file": [the listed ones]}, or
// {"size": 0} when none was listed; any other kind (68) sends no summary.
// `callback` may be null. Returns 0, or 1 when a stop ended the walk (that
// file and the later ones are neither sent nor listed). Never throws.
int GetAppMediaType(CallbackTypeExtend kind, const std::vector<MediaEntry>& files,
                    HostCallback callback);

#endif  // BRINDLE_DRIVERS_APP_MEDIA_REPORT_H
