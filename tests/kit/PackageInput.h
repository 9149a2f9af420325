// Driving the package the way the host does: starting it for some types
// and handing it a backup's files as one input list.
#ifndef BRINDLE_TESTS_KIT_PACKAGE_INPUT_H
#define BRINDLE_TESTS_KIT_PACKAGE_INPUT_H

#include <string>
#include <vector>

#include "api/PackageTypes.h"
#include "kit/BackupBuilder.h"
#include "pipeline/InputFiles.h"

namespace kit {

// InitPackageData with `configFolder` and `tempFolder`, AddTypeNeedScan of
// each of `types`, then StartPackage with HostRecorder::Callback.
void StartTestPackage(const std::string& configFolder, const std::string& tempFolder,
                      const std::vector<ScanType>& types);

// The host's list for the files (flags 1) of a backup built at `folder`
// with `layout`, in their order; with `withManifest` the folder's
// Manifest.db (no domain, no relative path) comes last.
std::vector<FileInfoItem> BackupFileList(const std::string& folder, const std::vector<BackupFile>& files,
                                         bool withManifest, BackupLayout layout = BackupLayout::kSubfolders);

// Hands `list` over in one AddPackageFile call; returns its result.
int AddFileList(const std::vector<FileInfoItem>& list);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_PACKAGE_INPUT_H
