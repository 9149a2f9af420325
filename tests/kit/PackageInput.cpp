/*
 * Drives the package's entry points in the order they are needed: data folders and scan types
 * first, then the start, then one serialized list of input files.
 */
#include "kit/PackageInput.h"

#include "api/PackageApi.h"
#include "kit/HostRecorder.h"

namespace kit {

void StartTestPackage(const std::string& configFolder, const std::string& tempFolder,
                      const std::vector<ScanType>& types) {
  InitPackageData("brindle-tests", configFolder.c_str(), tempFolder.c_str());
  for (ScanType t : types) AddTypeNeedScan(t);
  StartPackage(&HostRecorder::Callback);
}

std::vector<FileInfoItem> BackupFileList(const std::string& folder, const std::vector<BackupFile>& files,
                                         bool withManifest, BackupLayout layout) {
  std::vector<FileInfoItem> list;
  for (const BackupFile& f : files) {
    // Entries whose flags differ from 1 are left out, so the list can be shorter than `files`.
    if (f.flags == 1) list.push_back({BackupFilePath(folder, f.domain, f.relativePath, layout), f.domain, f.relativePath});
  }
  if (withManifest) list.push_back({folder + "/Manifest.db", "", ""});
  return list;
}

int AddFileList(const std::vector<FileInfoItem>& list) {
  // Named so that the pointer stays valid for the whole call.
  const std::string text = serialization_add_file_info(list);
  return AddPackageFile(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace kit
