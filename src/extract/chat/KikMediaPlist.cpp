/*
 * Describes one attachment in two steps: the app id decides the kind, then the image list is
 * scanned for a preview, which is stored as Base64 text. Results go straight into the caller's
 * JSON item, so a failure halfway leaves the keys already set.
 */
#include "extract/chat/KikMediaPlist.h"

#include <cctype>
#include <exception>
#include <memory>
#include <string>

#include "DeviceSalvage.h"
#include "common/Base64.h"
#include "common/PListDictionary.h"
#include "common/ResultCodes.h"

namespace {

struct AppKind {
  const char* word;
  int dataType;
  const char* suffix;
};

// Tried in this order: a video app id that also names the camera is a
// video; GIFs are sent as movies.
constexpr AppKind kAppKinds[] = {
    {"video", 3, ".mov"},   {"gif", 1, ".mov"}, {"gallery", 1, ".jpg"},
    {"camera", 1, ".jpg"}, {"com.kik.ext.stickers", 1, ".png"},
};

void SetKind(const std::string& appId, Json::Value& item) {
  std::string lower = appId;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int dataType = -1;
  const char* suffix = "";
  for (const AppKind& kind : kAppKinds) {
    if (lower.find(kind.word) != std::string::npos) {
      dataType = kind.dataType;
      suffix = kind.suffix;
      break;
    }
  }
  item["data_type"] = dataType;
  item["data_suffix"] = suffix;
}

bool IsPreview(const std::string& name) { return name == "preview" || name == "png-preview"; }

int Parse(const char* plistPath, Json::Value& item) {
  if (plistPath == nullptr || *plistPath == '\0') return kResultPlistInvalid;
  CPListDictionary plist(plistPath);
  if (!plist.IsValid()) return kResultPlistInvalid;

  std::string appId;
  // The result is not checked: with an empty id no word matches, and the kind becomes -1 with an
  // empty suffix.
  plist.ReadString("app-id", appId);
  SetKind(appId, item);

  std::unique_ptr<CPListArray> images(plist.ReadArray("image"));
  if (!images || !images->IsValid()) return kResultPlistInvalid;
  const long count = images->GetCount();
  for (long i = 0; i < count; ++i) {
    std::unique_ptr<CPListDictionary> entry(images->ReadDictionary(static_cast<int>(i)));
    if (!entry || !entry->IsValid()) continue;
    std::string name;
    if (!entry->ReadString("name", name) || !IsPreview(name)) continue;
    std::string bytes;
    entry->ReadData("value", bytes);  // none: ""
    // Three bytes become four characters and four bytes become eight, so the size stored below is
    // that of the text, not of the image.
    const std::string data =
        base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    item["data"] = data;
    item["data_size"] = static_cast<Json::Int64>(data.size());
    // The first preview wins; a later entry would overwrite both keys.
    break;
  }
  return kResultOk;
}

}  // namespace

int ParseKikMediaPlist(const char* plistPath, Json::Value& item) {
  try {
    // Setting a key works only on an object or on null, which turns into an object, so an array or
    // a plain value is refused before anything is written.
    if (!item.isObject() && !item.isNull()) return kResultPlistInvalid;
    return Parse(plistPath, item);
  } catch (const std::exception& e) {
    Log(3, "ParseKikMediaPlist: %s\n", e.what());
  } catch (...) {
    Log(3, "ParseKikMediaPlist: unknown exception\n");
  }
  return kResultPlistInvalid;
}
