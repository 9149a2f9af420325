// The description of one Kik attachment, read from the attachment's own
// property list (a dictionary with "app-id" and an "image" list of
// {"name", "value"} entries, one of them the preview).
#ifndef BRINDLE_EXTRACT_CHAT_KIK_MEDIA_PLIST_H
#define BRINDLE_EXTRACT_CHAT_KIK_MEDIA_PLIST_H

#include <json/json.h>

// Reads the property list at `plistPath` into `item`; keys already there
// (the driver's "plist_id") stay.
// - "data_type" and "data_suffix" from the lower-cased "app-id", the first
//   word it contains winning: "video" 3 ".mov", "gif" 1 ".mov", "gallery"
//   and "camera" 1 ".jpg", "com.kik.ext.stickers" 1 ".png", else -1 "".
// - "data" (Base64 of the first "preview" or "png-preview" entry's
//   "value"; "" when it has none) and "data_size" (its length in
//   characters), only when there is such an entry.
// Returns 7 when the file is missing or no dictionary (item untouched) and
// when it has no "image" array (the two kind keys set); 0 otherwise, also
// for an empty "image" list or one without a preview. Never throws.
int ParseKikMediaPlist(const char* plistPath, Json::Value& item);

#endif  // BRINDLE_EXTRACT_CHAT_KIK_MEDIA_PLIST_H
