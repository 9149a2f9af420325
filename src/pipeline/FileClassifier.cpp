/*
 * Turns a file's two paths into a type number by trying rules from the most specific to the
 * loosest. GetFileType first looks up the name on disk, then lets the relative path decide:
 * ClassifyDottedPath if it holds a dot, ClassifyPlainPath if not. Both may look up the last path
 * element, but the dotted branch filters that result by location.
 */
#include "pipeline/FileClassifier.h"

#include <new>

#include "api/PackageTypes.h"
#include "common/ConfigDatabase.h"

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test must come first, or the unsigned subtraction would wrap for a short text.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Kik keeps attachments as cores/private/<account>/attachments/<id>.
bool IsKikAttachmentPath(const std::string& rel) {
  return Contains(rel, "cores/private/") && Contains(rel, "/attachments/");
}

// The path mark each WeChat store must sit under; others of the same name
// (a session.db elsewhere in the app) are not WeChat's.
const char* WeChatMark(int type) {
  switch (type) {
    case 22: return "/session/session.db";
    case 23: return "/DB/MM.sqlite";
    case 24: return "/DB/WCDB_Contact.sqlite";
    case 26: return "/fts/fts_message.db";
    default: return nullptr;
  }
}

bool AcceptedByLastElement(int type) {
  switch (type) {
    case 5: case 6: case 8: case 12: case 25: case 29: return true;
    default: return false;
  }
}

int ClassifyDottedPath(const std::string& rel) {
  // Needs a dot in rel: without one substr would throw out_of_range, which GetFileType does not
  // catch. The last dot may sit in a folder name, so "a.b/c" gives ".b/c".
  const std::string suffix = rel.substr(rel.rfind('.'));
  int t = GetBackupFileType(suffix, kMatchFileSuffix);
  if (t != kTypeNotFound) {
    return Contains(rel, "Library/Notes/attachments/x-coredata") ? kFileNoteAttachment : t;
  }
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return kTypeNotFound;
  const std::string last = rel.substr(slash + 1);
  t = GetBackupFileType(last, kMatchFileSuffix);
  // This verdict is final: a marked type in the wrong place never reaches the Kik or reminders
  // rules below.
  if (const char* mark = WeChatMark(t)) return Contains(rel, mark) ? t : kTypeNotFound;
  if (t == 28) return Contains(rel, "BackupDatabse") ? kTypeNotFound : t;
  if (IsKikAttachmentPath(rel)) return kFileKikAttachment;
  // The store itself only: its "-wal" and "-shm" companions are no stores.
  if (Contains(rel, "Library/Reminders/Container_v1/Stores/Data") && EndsWith(last, ".sqlite")) {
    return 36;
  }
  return AcceptedByLastElement(t) ? t : kTypeNotFound;
}

int ClassifyPlainPath(const std::string& rel) {
  // Tested before the look-up, so the location outranks any row for the name.
  if (IsKikAttachmentPath(rel)) return kFileKikAttachment;
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return kTypeNotFound;
  return GetBackupFileType(rel.substr(slash + 1), kMatchFileSuffix);
}

}  // namespace

int GetFileType(const std::string& srcFullpath, const std::string& relativeFullpath) {
  try {
    size_t slash = srcFullpath.rfind('/');
    if (slash == std::string::npos || slash + 1 == srcFullpath.size()) return kTypeNotFound;
    int t = GetBackupFileType(srcFullpath.substr(slash + 1), kMatchFilename);
    if (t != kTypeNotFound) return t;
    if (relativeFullpath.find('.') != std::string::npos) return ClassifyDottedPath(relativeFullpath);
    return ClassifyPlainPath(relativeFullpath);
  } catch (const std::bad_alloc&) {
    return kTypeNotFound;
  }
}
