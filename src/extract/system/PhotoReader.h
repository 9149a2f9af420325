// Reader of the photo library (Media/PhotoData/Photos.sqlite of
// CameraRollDomain: ZGENERICASSET with ZADDITIONALASSETATTRIBUTES) and the
// Photos document.
#ifndef BRINDLE_EXTRACT_SYSTEM_PHOTO_READER_H
#define BRINDLE_EXTRACT_SYSTEM_PHOTO_READER_H

#include <json/json.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/SqliteRows.h"
#include "extract/system/PhotoPathMap.h"

// One asset. Columns by storage class (a NULL column is absent): texts
// "path" (ZDIRECTORY, e.g. DCIM/100APPLE), "name", "date" (ZSORTTOKEN as
// "%m-%d-%Y %H:%M:%S" local time), "ZUUID"; integers "type"
// (ZSAVEDASSETTYPE), "is_video", "is_deleted" (ZTRASHEDSTATE), "filesize";
// real "duration". An asset with a text "path" and "name" also has the texts
// "other_file_path", "origin_file_id", "thumb_file_id", "origin_file_path",
// "thumb_file_path", and "tag" "deleted" when it is in the trash.
using PhotoInfo = TableColumnInfo;

// The media-relative folder of one shared photo stream (under
// PhotoData/PhotoCloudSharingData); assets whose folder is a leading part of
// it have their other file in DCIM/100APPLE. Empty by default, so only an
// asset with an empty folder qualifies. Set it before a scan starts.
extern std::string shared_stream_folder;

// Appends one record per asset row and, for every asset with "path", "name"
// and "ZUUID" texts, photoMap[ZUUID] = [other_file_path, origin_file_path,
// thumb_file_path] unless the id is there already (the first paths stay).
// `thumbnailFormat` is the decimal thumbnail format ("0": the thumbnail is
// the origin file). Over a backup every path is the file's backup path
// under `baseDir`; with `is_photo_folder` the thumbnail lies under
// `baseDir` (the folder holding Photos.sqlite) and the origin path is the
// asset's relative "dir/name". `db` is borrowed. Returns 0; 1 when the host
// stopped the scan (records and map entries so far stay); 3 when the query
// cannot be prepared (a library without ZGENERICASSET); 6 when a step fails
// (records so far stay). Never throws.
int SearchPhotoInfoExtend(sqlite3* db, const std::string& thumbnailFormat, const std::string& baseDir,
                          PhotoPathMap& photoMap, std::vector<PhotoInfo>& out);

// {"size": records, "photo_data": one object per record with its texts,
// then its integers, then its reals (binary values are not written), or
// null without records}. No "is_exist". `flag` is not read.
Json::Value PackagePhotoInfoToJsonExtend(std::vector<PhotoInfo>& records, int flag);

#endif  // BRINDLE_EXTRACT_SYSTEM_PHOTO_READER_H
