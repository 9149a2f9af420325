// App media collection: the media files of one container of KoDealFile get
// their backup domains, which tell the app they belong to, and go to the
// app-media report. This unit defines KoDealFile::ProcessAppMedia; the
// dispatch flushes its media containers through it.
#ifndef BRINDLE_PIPELINE_APP_MEDIA_H
#define BRINDLE_PIPELINE_APP_MEDIA_H

#include <string>
#include <vector>

#include "pipeline/InputFiles.h"

// Fills the empty `domain` of every file whose source path holds a '/'
// from the backup's manifest, by the file's backup name (the part after
// the last '/', its manifest `fileID`): from the Manifest.db at
// `manifestDb` when that is not empty, else from the Manifest.mbdb at
// `manifestMbdb`. A file with a domain is not looked up, and nothing is
// opened unless a file needs it; the manifest is read once per call. A
// Manifest.db that cannot be opened or queried is logged at level 3
// ("fail to open", code 2 at line 150 or code 3 at line 159) and the call
// goes on as without a manifest: files without a row, an unreadable
// Manifest.mbdb or no manifest at all leave domains empty. Never throws
// beyond std::bad_alloc.
void FillMediaDomains(std::vector<FileItem>& files, const std::string& manifestDb,
                      const std::string& manifestMbdb);

#endif  // BRINDLE_PIPELINE_APP_MEDIA_H
