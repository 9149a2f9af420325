/*
 * Computes the backup name of a phone file and works out from a path's text alone how the backup
 * is laid out around it. InNameSubfolder decides between the two layouts, and BackupFolderOf cuts
 * the path according to its answer. The disk is not consulted.
 */
#include "backup/BackupNames.h"

#include <openssl/evp.h>

#include <cstring>

namespace salvage_backup {

bool Sha1Digest(const void* data, size_t size, unsigned char digest[20]) {
  if (digest == nullptr) return false;
  std::memset(digest, 0, 20);
  if (data == nullptr && size != 0) return false;
  // Gives the digest call a real address to point at when the input is empty and null.
  static const unsigned char kNothing = 0;
  unsigned int outLength = 0;
  return EVP_Digest(data != nullptr ? data : &kNothing, size, digest, &outLength, EVP_sha1(), nullptr) == 1;
}

std::string BackupFileName(const std::string& domain, const std::string& relativePath) {
  const std::string joined = domain + "-" + relativePath;
  unsigned char digest[20];
  Sha1Digest(joined.data(), joined.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string name(kBackupNameLength, '0');
  for (size_t i = 0; i < 20; ++i) {
    // The high half of a byte comes first: 0x3d is written as '3', then 'd'.
    name[2 * i] = kHex[digest[i] >> 4];
    name[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return name;
}

bool IsBackupName(const std::string& name) {
  if (name.size() != kBackupNameLength) return false;
  // The hexadecimal digits of every locale; checked without a call per
  // character, as every row of a manifest passes here.
  for (unsigned char c : name) {
    if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) return false;
  }
  return true;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool InNameSubfolder(const std::string& path) {
  const std::string name = FileNameOf(path);
  const std::string folder = FolderOf(path);
  if (!IsBackupName(name) || folder.size() < 2) return false;
  // The two characters must be a whole folder name: in "/b/a3d" the one before them is 'a', so the
  // path is refused.
  if (folder.size() > 2 && folder[folder.size() - 3] != '/') return false;
  return folder.compare(folder.size() - 2, 2, name, 0, 2) == 0;
}

std::string BackupFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!InNameSubfolder(path)) return folder;
  // Drops the two characters and their slash: "/b/3d" gives "/b", and a bare "3d" gives "".
  return folder.size() > 2 ? folder.substr(0, folder.size() - 3) : std::string();
}

}  // namespace salvage_backup
