/*
 * Turns the rows of the photo library into records and those into a JSON document. A row with both
 * a folder and a file name passes through AddFiles, which derives its full-size, thumbnail and
 * counterpart paths, stores them in the record and enters them in the map under the asset id. The
 * globals shared_stream_folder and is_photo_folder steer these paths and are read again for each
 * such asset, so a change during a walk would mix two layouts in one result.
 */
#include "extract/system/PhotoReader.h"

#include <new>

#include "api/PackageGlobals.h"
#include "common/Common.h"
#include "common/StoreQuery.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

std::string shared_stream_folder;

namespace {

// ZSORTTOKEN counts seconds from 2001-01-01, like the other reference dates.
constexpr char kAssetsQuery[] =
    "SELECT ZDIRECTORY as path, ZFILENAME as name, strftime(\"%m-%d-%Y %H:%M:%S\",ZSORTTOKEN + "
    "0978307200,'unixepoch','localtime') as date, ZSAVEDASSETTYPE as type, ZGENERICASSET.ZKIND as is_video, "
    "ZTRASHEDSTATE AS is_deleted, ZORIGINALFILESIZE AS filesize, ZDURATION AS duration, ZUUID FROM "
    "ZGENERICASSET LEFT JOIN ZADDITIONALASSETATTRIBUTES ON ZGENERICASSET.Z_PK = "
    "ZADDITIONALASSETATTRIBUTES.ZASSET";

constexpr char kDomain[] = "CameraRollDomain";
constexpr char kThumbnails[] = "Media/PhotoData/Thumbnails/V2/";
// Where a shared-stream asset's other file lies.
constexpr char kCameraRollFolder[] = "DCIM/100APPLE";

// Null when the column was NULL or came with another storage class; otherwise a pointer into the
// record, not a copy.
const std::string* TextOf(const PhotoInfo& record, const char* name) {
  auto it = record.texts.find(name);
  return it == record.texts.end() ? nullptr : &it->second;
}

// With the stream folder "a/b/c", the asset folders "a/b" and "a/b/c" match, while "a/b/c/d" is
// longer and does not.
bool InSharedStream(const std::string& dir) {
  const std::string& stream = shared_stream_folder;
  return dir.size() <= stream.size() && stream.compare(0, dir.size(), dir) == 0;
}

// The file keys of an asset that has a folder and a file name.
void AddFiles(PhotoInfo& record, const std::string& format, const std::string& baseDir, PhotoPathMap& photoMap) {
  // Both look-ups are dereferenced without a test, so the caller must have found path and name
  // first, as ReadAssets does.
  std::string dir = *TextOf(record, "path");
  const std::string name = *TextOf(record, "name");
  auto type = record.integers.find("type");
  const long long kind = type == record.integers.end() ? 0 : type->second;
  // Saved types 0 and 3 keep their full-size file in the media folder;
  // the others only have the rendition in the thumbnail tree.
  const bool inMedia = kind == 0 || kind == 3;

  // Folder DCIM/100APPLE, name A.HEIC, type 0 and format 5003 give the origin
  // Media/DCIM/100APPLE/A.HEIC and the thumbnail
  // Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/A.HEIC/5003.JPG. A missing type counts as 0.
  const std::string origin = (inMedia ? "Media/" : std::string(kThumbnails)) + dir + "/" + name;
  const std::string thumb = format == "0" ? origin : kThumbnails + dir + "/" + name + "/" + format + ".JPG";
  const std::string originId = DeviceFileName2BackupName(kDomain, origin);
  const std::string thumbId = DeviceFileName2BackupName(kDomain, thumb);

  // The folder is swapped only after both ids are made from the real one; doing it earlier would
  // change them. The other file is then looked for in whichever tree the origin does not use.
  if (InSharedStream(dir)) dir = kCameraRollFolder;
  const std::string other = (inMedia ? std::string(kThumbnails) : "Media/") + dir + "/" + name;
  const std::string otherPath = GetBackupFilePath(baseDir, DeviceFileName2BackupName(kDomain, other));
  record.InsertNameProp("other_file_path", otherPath);
  record.InsertNameProp("origin_file_id", originId);
  record.InsertNameProp("thumb_file_id", thumbId);

  std::string originPath;
  std::string thumbPath;
  // The ids and the other file's path keep the backup layout in both branches; only the origin and
  // thumbnail paths differ.
  if (is_photo_folder.load()) {
    thumbPath = baseDir + "/" + "Thumbnails/V2/" + dir + "/" + name + "/" + format + ".JPG";
    originPath = dir + "/" + name;  // relative to the media folder, without baseDir
  } else {
    originPath = GetBackupFilePath(baseDir, originId);
    thumbPath = GetBackupFilePath(baseDir, thumbId);
  }
  record.InsertNameProp("origin_file_path", originPath);
  record.InsertNameProp("thumb_file_path", thumbPath);

  if (const std::string* uuid = TextOf(record, "ZUUID")) {
    // emplace keeps the paths of the first library that named the asset.
    photoMap.emplace(*uuid, std::vector<std::string>{otherPath, originPath, thumbPath});
  }
  auto trashed = record.integers.find("is_deleted");
  if (trashed != record.integers.end() && trashed->second == 1) record.InsertNameProp("tag", std::string("deleted"));
}

int ReadAssets(sqlite3* db, const std::string& format, const std::string& baseDir, PhotoPathMap& photoMap,
               std::vector<PhotoInfo>& out) {
  StoreQuery stmt(db, kAssetsQuery, "photo assets");
  return WalkRows(stmt, [&] {
    // Checked before the row is read, so a stop never leaves a half-filled record in out.
    if (StopRequested()) return kResultStopped;
    sqlite3_stmt* s = stmt.get();
    PhotoInfo record;
    const int columns = sqlite3_column_count(s);
    // Values are filed under the query's column names, so its aliases must match the keys AddFiles
    // looks up and become the member names in the JSON.
    for (int c = 0; c < columns; ++c) GetSqliteColumnValue(s, c, record);
    if (TextOf(record, "path") && TextOf(record, "name")) AddFiles(record, format, baseDir, photoMap);
    out.push_back(std::move(record));
    return kResultOk;
  });
}

}  // namespace

int SearchPhotoInfoExtend(sqlite3* db, const std::string& thumbnailFormat, const std::string& baseDir,
                          PhotoPathMap& photoMap, std::vector<PhotoInfo>& out) {
  try {
    return ReadAssets(db, thumbnailFormat, baseDir, photoMap, out);
  } catch (const std::bad_alloc&) {
    return kResultStepFailed;
  }
}

Json::Value PackagePhotoInfoToJsonExtend(std::vector<PhotoInfo>& records, int /*flag*/) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(records.size());
  Json::Value list;
  for (const PhotoInfo& record : records) {
    // Created as an object so that a record without values still gives {} and not null.
    Json::Value item(Json::objectValue);
    for (const auto& text : record.texts) item[text.first] = text.second;
    for (const auto& number : record.integers) item[number.first] = static_cast<Json::Int64>(number.second);
    for (const auto& real : record.reals) item[real.first] = real.second;
    list.append(std::move(item));
  }
  root["photo_data"] = std::move(list);
  return root;
}
