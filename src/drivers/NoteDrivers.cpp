/*
 * Reads Notes, older Notes and Voice Memos stores into JSON documents for the host. Each driver is
 * a DriverFrame description, holding the input keys, stores, codes and log line numbers, plus an
 * extract function for one input element. The public entry points hand their frame to
 * RunDriverFrame together with the input and the callback. The extract functions take databases
 * and paths by index, in the order in which the frame lists its fields, so the two must be changed
 * together.
 */
#include "drivers/NoteDrivers.h"

#include <memory>
#include <vector>

#include "common/PListDictionary.h"
#include "common/ResultCodes.h"
#include "common/StoreQuery.h"
#include "drivers/DriverFrame.h"
#include "extract/system/NoteJson.h"
#include "extract/system/VoiceMemosReader.h"
#include "filter/NoteFilter.h"

namespace {

// Shared by the media failure logged in ExtractNotes and by the searchLineFormat of both notes
// frames, which keeps their log lines alike.
constexpr char kSearchNoteLine[] = "ERROR CODE : %d, fail to search note, at line : %d\n";
constexpr char kNotesDbLine[] = "notes db : %s\n";

// "x-coredata://" stands before the store id in the collection id.
constexpr size_t kStoreIdStart = 13;
constexpr size_t kStoreIdLength = 32;

// Reads the notes first and their media second, then packages both. The document is filled only
// once both reads are past their stop checks, so a stop leaves it as it came in. searchLine is set
// to tell which of the two reads failed.
int ExtractNotes(FrameElement& element, Json::Value& document, int& searchLine) {
  sqlite3* db = element.dbs[0];
  std::vector<NoteInfo> notes;
  const int contentRc = SearchNoteContentInfo(db, nullptr, element.backupRoot, notes);
  if (!FrameKeepsRecords(contentRc)) {
    searchLine = 2366;
    return contentRc;
  }
  // A stop is tested apart from other failures because those may still go on to the media read
  // with the notes already gathered.
  if (contentRc == kResultStopped) return contentRc;
  std::vector<NoteMediaInfo> media;
  const int mediaRc = SearchNoteMediaInfo(db, nullptr, element.backupRoot, media);
  if (mediaRc == kResultStopped) return mediaRc;
  if (mediaRc != kResultOk) {
    // The notes go out with the media listed before the failure, and the
    // failure is reported with them.
    Log(3, kSearchNoteLine, mediaRc, 2376);
    // SQLite keeps the message of the latest call only, so it is logged before the connection is
    // used again.
    Log(3, kNotesDbLine, sqlite3_errmsg(db));
  }
  document = PackageNotesDataToJsonExtend(notes, media, 0);
  // A notes failure outranks a media failure: if both happened, the notes code is returned, and
  // the media code appears only in the log lines above.
  if (contentRc != kResultOk) {
    searchLine = 2366;
    return contentRc;
  }
  if (mediaRc != kResultOk) searchLine = 2376;
  return mediaRc;
}

// Index 0 is the notes database and index 1 the property list, which is used as a path and not as
// a database. An empty store id does not end the read; it is passed on to the reader as it is.
int ExtractOtherNotes(FrameElement& element, Json::Value& document, int& /*searchLine*/) {
  const std::string storeId = ReadOtherNotesStoreId(element.paths[1]);
  std::vector<OtherNoteInfo> notes;
  const int rc = SearchOtherAccountNoteInfo(element.dbs[0], element.backupRoot, storeId, notes);
  // The code is returned on both paths, so a document made from a partial read still carries its
  // failure.
  if (!FrameKeepsRecords(rc, notes.size())) return rc;
  document = PackageOtherNotesDataJson(notes);
  return rc;
}

// The two stores are read each on its own: one that does not open or
// breaks part way costs only its own recordings.
int ExtractVoiceMemos(FrameElement& element, Json::Value& document, int& /*searchLine*/) {
  std::vector<VoiceMemosInfo> memos;
  int first = kResultOk;
  // Each table name belongs to the store at the same index: 0 is recordings_db, 1 is
  // cloud_recordings_db.
  const char* const tables[] = {"ZRECORDING", "ZCLOUDRECORDING"};
  for (size_t i = 0; i < 2; ++i) {
    // An empty path means the store was not given, which is no failure. A path with a null handle
    // means it was given but did not open.
    if (element.paths[i].empty()) continue;
    if (!element.dbs[i]) {
      KeepFirstFailure(first, kResultOpenFailed);  // its open line is logged
      continue;
    }
    const int rc = SearchVoiceMemosItems(element.dbs[i], nullptr, tables[i], element.backupRoot, memos);
    // Leaves at once, without a document, even if the first store had already yielded recordings.
    if (rc == kResultStopped) return rc;
    KeepFirstFailure(first, rc);
  }
  if (FrameKeepsRecords(first, memos.size())) document = PackageVoiceMemosDataToJsonExtend(memos, 0);
  return first;
}

// Of the frames here, only this one sets a deleted-record search and a filter.
DriverFrame NotesFrame() {
  DriverFrame frame;
  frame.name = "SearchNoteDataExtend";
  frame.rootKey = "notes_backup_dbs";
  frame.fields = {FrameField{"notes_db", 2329, kNotesDbLine}};
  frame.extract = ExtractNotes;
  frame.searchLineFormat = kSearchNoteLine;
  frame.searchLine = 2366;
  frame.deletedSearch = &SearchNotesDeleteData;
  frame.versionWord = "12";  // in every backup layout
  frame.filter = FilterNoteData;
  frame.scanType = kScanTypeNotes;
  frame.messageCode = kMsgNotes;
  frame.parseLine = 2306;
  frame.deletedParseLine = 2434;
  return frame;
}

DriverFrame OtherNotesFrame() {
  DriverFrame frame;
  frame.name = "SearchOtherNoteData";
  frame.rootKey = "other_notes_backup_dbs";
  // Listed as a field so that its path reaches ExtractOtherNotes, but marked as no database
  // because it is a property list.
  FrameField config{"media_config"};
  config.isDatabase = false;
  frame.fields = {FrameField{"other_notes_db", 2485, kNotesDbLine}, config};
  frame.extract = ExtractOtherNotes;
  frame.searchLineFormat = kSearchNoteLine;
  frame.searchLine = 2533;
  frame.scanType = kScanTypeOtherNotes;
  frame.messageCode = kMsgOtherNotes;
  frame.parseLine = 2462;
  return frame;
}

DriverFrame VoiceMemosFrame() {
  DriverFrame frame;
  frame.name = "SearchVoiceMemosDataExtend";
  frame.rootKey = "voice_memos_backup_dbs";
  FrameField recordings{"recordings_db", 3105};
  FrameField cloud{"cloud_recordings_db", 3113};
  // The loop goes over pointers so that the flags land in the two variables themselves; they are
  // copied into frame.fields afterwards, so the flags must be set first.
  for (FrameField* field : {&recordings, &cloud}) {
    field->optional = true;
    field->lendsOnly = true;  // one store that does not open costs only its recordings
  }
  frame.fields = {recordings, cloud};
  // Names both fields, since either path may be absent from the input.
  frame.backupRootFrom = {0, 1};
  frame.extract = ExtractVoiceMemos;
  frame.scanType = kScanTypeVoiceMemos;
  frame.messageCode = kMsgVoiceMemos;
  frame.parseLine = 3041;
  return frame;
}

}  // namespace

std::string ReadOtherNotesStoreId(const std::string& plistPath) {
  if (plistPath.empty()) return "";
  CPListDictionary list(plistPath.c_str());
  if (!list.IsValid()) return "";
  // The dictionary returned is owned here and freed on every return below.
  std::unique_ptr<CPListDictionary> archived(list.ReadDictionary("ArchivedInfo"));
  if (!archived) return "";
  std::string collection;
  if (!archived->ReadString("NotesArchiveDisplayedCollectionID", collection)) return "";
  // Also keeps substr in range, as it throws when the start lies past the end. A text of 20
  // characters yields its last 7, since substr cuts the length to what is left.
  if (collection.size() <= kStoreIdStart) return "";
  return collection.substr(kStoreIdStart, kStoreIdLength);
}

int SearchNoteDataExtend(const char* json, int length, HostCallback callback) {
  // Built once, on the first call, and shared by later ones; being const, it can hold no state of
  // a single run.
  static const DriverFrame frame = NotesFrame();
  return RunDriverFrame(frame, json, length, callback);
}

int SearchOtherNoteData(const char* json, int length, HostCallback callback) {
  static const DriverFrame frame = OtherNotesFrame();
  return RunDriverFrame(frame, json, length, callback);
}

int SearchVoiceMemosDataExtend(const char* json, int length, HostCallback callback) {
  static const DriverFrame frame = VoiceMemosFrame();
  return RunDriverFrame(frame, json, length, callback);
}
