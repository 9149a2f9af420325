// The file type of one input file (1 to 37, or whatever value a
// configuration row holds), from its name on disk, its relative path on the
// phone and the rules of the configuration database. The backup domain plays
// no part. Costs one to three configuration look-ups; takes no lock.
#ifndef BRINDLE_PIPELINE_FILE_CLASSIFIER_H
#define BRINDLE_PIPELINE_FILE_CLASSIFIER_H

#include <string>

#include "pipeline/InputFiles.h"

// In order:
// - 37 when `srcFullpath` is empty, holds no '/' or ends with '/' (no
//   look-up);
// - the `filename` row of the name after the last '/', whatever its value;
// - on a relative path with a '.': the `file_suffix` row of the suffix (from
//   the last '.', dot included), 35 instead under
//   "Library/Notes/attachments/x-coredata"; else the `file_suffix` row t of
//   the last element: 22, 23, 24 and 26 only under their path marks, 28 not
//   under "BackupDatabse", 34 under "cores/private/" and "/attachments/",
//   36 for a ".sqlite" store under "Library/Reminders/Container_v1/Stores/Data",
//   t when it is 5, 6, 8, 12, 25 or 29, else 37;
// - on a relative path without '.': 34 under the Kik marks, else the
//   `file_suffix` row of the last element unchanged (37 without a '/').
// Never throws.
int GetFileType(const std::string& srcFullpath, const std::string& relativeFullpath);

inline int GetFileType(const FileItem& file) {
  return GetFileType(file.src_fullpath, file.relative_fullpath);
}

#endif  // BRINDLE_PIPELINE_FILE_CLASSIFIER_H
