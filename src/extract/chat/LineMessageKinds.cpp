// The kind of a Line message and its media, from the content type and the
// message's keyed-archive metadata.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include <pugixml.hpp>

#include "common/BackupFiles.h"
#include "common/ConfigDatabase.h"
#include "common/KeyedArchive.h"
#include "common/PListDictionary.h"
#include "common/ResultCodes.h"
#include "extract/chat/LineMessageReader.h"

namespace {

const char kAppDomain[] = "AppDomain-jp.naver.line";
const char kGroupDomain[] = "AppDomainGroup-group.com.linecorp.line";
const char kCameraRollDomain[] = "CameraRollDomain";
const char kCameraRollMark[] = "Media/DCIM/";

enum Kind {
  kKindText = 0,
  kKindImage = 1,
  kKindAudio = 2,
  kKindVideo = 3,
  kKindFile = 4,
  kKindCard = 8,
  kKindVoiceCall = 9,
  kKindVideoCall = 10,
  kKindNoId = 13,
  kKindOther = -1,
};

// The "$objects" array of a message's metadata, parsed from the bytes the
// statement holds (binary or XML property list).
class Metadata {
 public:
  Metadata(const void* bytes, int length) {
    if (!bytes || length <= 0) return;
    root_.plist_from_bin(static_cast<const char*>(bytes), length);
    if (root_.IsValid()) objects_.reset(root_.ReadArray("$objects"));
    if (objects_ && !objects_->IsValid()) objects_.reset();
  }
  bool ok() const { return objects_ != nullptr; }
  CPListArray* objects() const { return objects_.get(); }
  // Element `index` when it is a string.
  bool Element(int index, std::string& out) const { return objects_ && objects_->ReadString(index, out); }
  std::string ElementOr(int index) const {
    std::string out;
    Element(index, out);
    return out;
  }
  // Index of the first of elements first..last that reads as `text`, or -1.
  int Find(const char* text, int first, int last) const {
    std::string s;
    for (int i = first; i <= last; ++i) {
      if (Element(i, s) && s == text) return i;
    }
    return -1;
  }

 private:
  CPListDictionary root_;
  std::unique_ptr<CPListArray> objects_;
};

struct Paths {
  const std::string& accountId;
  const std::string& mid;
  const std::string& zid;
  const std::string& backupRoot;

  std::string Folder(const char* kind) const {
    return "Library/Application Support/PrivateStore/" + accountId + "/" + kind + "/" + mid + "/";
  }
  std::string Backup(const char* domain, const std::string& relativePath) const {
    return GetBackupFilePath(backupRoot, DeviceFileName2BackupName(domain, relativePath));
  }
  void SetMedia(TableColumnInfo& message, const char* domain, const std::string& relativePath) const {
    message.texts["media_path"] = relativePath;
    message.texts["backup_media"] = Backup(domain, relativePath);
  }
  void SetThumb(TableColumnInfo& message) const {
    const std::string relativePath = Folder("Message Thumbnails") + zid + ".thumb";
    message.texts["thumb_path"] = relativePath;
    message.texts["backup_thumb"] = Backup(kGroupDomain, relativePath);
  }
};

// The text of the "integer" child of the node after the "NS.relative" key of
// an archived NSURL, as an index into "$objects"; -1 without one.
int RelativeUrlIndex(const CPListDictionary& url) {
  char* xml = nullptr;
  if (url.plist_to_xml(xml) <= 0) {
    std::free(xml);
    return -1;
  }
  std::unique_ptr<char, decltype(&std::free)> text(xml, &std::free);
  pugi::xml_document doc;
  if (!doc.load_string(text.get(), pugi::parse_default)) return -1;
  for (pugi::xml_node child : doc.child("plist").child("dict").children()) {
    if (std::string(child.text().get()) != "NS.relative") continue;
    pugi::xml_node value = child.next_sibling();
    if (!value) continue;
    return std::atoi(value.child("integer").text().get());
  }
  return -1;
}

// A video picked from the camera roll keeps its reference URL; the part
// from "Media/DCIM/" on is its path in the camera roll's domain.
void ReadVideo(const Metadata& meta, const Paths& paths, TableColumnInfo& message) {
  if (!meta.ok()) return;
  std::unordered_map<std::string, int> keys = ReadPlistArrayKeyValueIndexMap(meta.objects());
  auto ref = keys.find("UIImagePickerControllerReferenceURL");
  if (ref == keys.end()) return;
  std::unique_ptr<CPListDictionary> url(meta.objects()->ReadDictionary(ref->second));
  if (!url || !url->IsValid()) return;
  std::string reference;
  if (!meta.Element(RelativeUrlIndex(*url), reference)) return;
  const size_t at = reference.find(kCameraRollMark);
  if (at == std::string::npos) return;
  paths.SetMedia(message, kCameraRollDomain, reference.substr(at));
  auto duration = keys.find("DURATION");
  std::string seconds;
  if (duration != keys.end() && meta.Element(duration->second, seconds)) message.texts["duration"] = seconds;
}

int ReadCall(const Metadata& meta, bool group, TableColumnInfo& message) {
  // One-to-one and group calls archive their fields in different orders.
  std::string duration = meta.ElementOr(group ? 15 : 11);
  const std::string kind = meta.ElementOr(group ? 16 : 9);
  int result;
  if (kind == "AUDIO" || kind == "A") {
    result = kKindVoiceCall;
  } else if (kind == "VIDEO" || kind == "V" || kind == "LIVE") {
    result = kKindVideoCall;
  } else {
    result = kKindVoiceCall;
    duration = "0";
  }
  if (!duration.empty()) message.texts["duration"] = duration;
  return result;
}

// The value of a key stands two places after it when the card archives two
// keys; cards of other shapes keep the name at 14.
void ReadCard(const Metadata& meta, TableColumnInfo& message) {
  if (!meta.ok()) return;
  const int key = meta.Find("displayName", 2, 11);
  std::string name;
  if (meta.Element(key >= 0 ? key + 2 : 14, name)) message.texts["text"] = name;
}

void ReadFile(const Metadata& meta, const Paths& paths, TableColumnInfo& message) {
  if (!meta.ok()) return;
  int nameKey = -1;
  int sizeKey = -1;
  std::string s;
  for (int i = 2; i <= 11 && (nameKey < 0 || sizeKey < 0); ++i) {
    if (!meta.Element(i, s)) continue;
    if (nameKey < 0 && s == "FILE_NAME") nameKey = i;
    if (sizeKey < 0 && s == "FILE_SIZE") sizeKey = i;
  }
  // The three keys are archived before their values.
  std::string name;
  const bool haveName = meta.Element(nameKey >= 0 ? nameKey + 3 : 4, name);
  std::string size;
  const bool haveSize = meta.Element(sizeKey >= 0 ? sizeKey + 3 : 4, size);
  if (haveName) message.texts["text"] = name;
  // Sizes past 4 GiB are real: read all 64 bits.
  if (haveSize) message.texts["text"] = name + " " + std::to_string(std::strtoll(size.c_str(), nullptr, 10));

  paths.SetMedia(message, kAppDomain, paths.Folder("Message Attachments") + paths.zid + "_" + name);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;
  const int type = GetBackupFileType(name.substr(dot), kMatchFileSuffix);
  message.integers["media_type"] = (type >= 1 && type <= 4) ? type : -1;
}

}  // namespace

int GetMessageTypeAndMedia(sqlite3* /*db*/, const std::string& contentType, const std::string& accountId,
                           const std::string& zid, const std::string& mid, const void* metadata,
                           int metadataLength, bool group, bool /*flag*/, const std::string& backupRoot,
                           TableColumnInfo& message) {
  const Paths paths{accountId, mid, zid, backupRoot};
  int kind = kKindOther;
  switch (std::atoi(contentType.c_str())) {
    case 0:
      kind = zid.empty() ? kKindNoId : kKindText;
      break;
    case 1:
    case 96:
      kind = kKindImage;
      paths.SetMedia(message, kAppDomain, paths.Folder("Message Attachments") + zid + ".jpg");
      paths.SetThumb(message);
      break;
    case 2:
      kind = kKindVideo;
      ReadVideo(Metadata(metadata, metadataLength), paths, message);
      paths.SetThumb(message);
      break;
    case 3: {
      kind = kKindAudio;
      // The store keeps a voice message's length in ZLATITUDE.
      auto latitude = message.reals.find("ZLATITUDE");
      if (latitude != message.reals.end() && std::fabs(latitude->second) < 9.2e18) {
        message.texts["duration"] = std::to_string(static_cast<long long>(std::trunc(latitude->second)));
      }
      break;
    }
    case 4:
      kind = kKindText;
      break;
    case 6:
      kind = ReadCall(Metadata(metadata, metadataLength), group, message);
      break;
    case 7:
      kind = 17;
      break;
    case 13:
      kind = kKindCard;
      ReadCard(Metadata(metadata, metadataLength), message);
      break;
    case 14:
      kind = kKindFile;
      ReadFile(Metadata(metadata, metadataLength), paths, message);
      break;
    case 100:
      kind = 7;
      break;
    default:
      break;
  }
  for (const char* key : {"backup_media", "backup_thumb", "media_path", "thumb_path"}) {
    message.InsertNameProp(key, std::string());
  }
  message.integers["type"] = kind;
  return kResultOk;
}
