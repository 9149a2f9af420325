/*
 * Builds backup folders on disk from a list of phone files, and can assemble that list from sample
 * folders. BuildBackup writes each file to its place, collects one MbdbRecord for each entry and
 * finishes with the manifest, either as a database through WriteManifestDb or as bytes through
 * MbdbFile. BuildSampleBackupFrom turns the lines of the manifest.txt files into the same
 * BackupFile list and passes it on. Problems travel up as text, with "" for success, and the first
 * one ends the work; files already written stay in the folder.
 */
#include "kit/BackupBuilder.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "common/BackupFiles.h"
#include "kit/TestKit.h"

namespace kit {

BackupFile BackupFile::Sql(std::string domain, std::string relativePath, std::string sql) {
  BackupFile f;
  f.domain = std::move(domain);
  f.relativePath = std::move(relativePath);
  f.sql = std::move(sql);
  return f;
}

BackupFile BackupFile::Bytes(std::string domain, std::string relativePath, std::string bytes) {
  BackupFile f;
  f.domain = std::move(domain);
  f.relativePath = std::move(relativePath);
  f.bytes = std::move(bytes);
  return f;
}

BackupFile BackupFile::Folder(std::string domain, std::string relativePath) {
  BackupFile f;
  f.domain = std::move(domain);
  f.relativePath = std::move(relativePath);
  // BuildBackup compares with exactly this value to list the entry without writing a file for it.
  f.flags = 2;
  return f;
}

BackupFile BackupFile::Beside(std::string domain, std::string relativePath, std::string besideName,
                              std::string bytes) {
  BackupFile f = Bytes(std::move(domain), std::move(relativePath), std::move(bytes));
  f.besideName = std::move(besideName);
  return f;
}

// In the subfolder layout the first two characters of the backup name are the folder, and the file
// keeps its full name: "3d0d" would lie at folder/3d/3d0d.
std::string BackupFilePath(const std::string& folder, const std::string& domain,
                           const std::string& relativePath, BackupLayout layout) {
  const std::string name = DeviceFileName2BackupName(domain, relativePath);
  if (layout == BackupLayout::kFlat) return folder + "/" + name;
  return folder + "/" + name.substr(0, 2) + "/" + name;
}

namespace {

// Creates the tables first, then opens the new database again to insert one row for each file,
// folders included.
std::string WriteManifestDb(const std::string& path, const std::vector<BackupFile>& files) {
  const std::string error = MakeSqliteFromSql(
      path,
      "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
      "flags INTEGER, file BLOB);"
      "CREATE INDEX FilesDomainIdx ON Files(domain);"
      "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
      "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
  if (!error.empty()) return "Manifest.db: " + error;
  SqliteDb db(path);
  if (!db.ok()) return "Manifest.db: cannot open";
  sqlite3_stmt* stmt = nullptr;
  // The fileID is derived from domain and path, so listing the same file twice would break the
  // primary key with a plain INSERT; here the later row replaces the earlier one.
  if (sqlite3_prepare_v2(db.get(), "INSERT OR REPLACE INTO Files VALUES (?1, ?2, ?3, ?4, NULL)", -1,
                         &stmt, nullptr) != SQLITE_OK) {
    return std::string("Manifest.db: ") + sqlite3_errmsg(db.get());
  }
  std::string failure;
  // One transaction around the loop spares SQLite a separate commit to disk for each row.
  db.Exec("BEGIN");
  for (const BackupFile& f : files) {
    const std::string id = DeviceFileName2BackupName(f.domain, f.relativePath);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, f.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, f.relativePath.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 4, f.flags);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      // Read the message now, since the finalize and COMMIT below can replace the connection's
      // last error.
      failure = std::string("Manifest.db: ") + sqlite3_errmsg(db.get());
      break;
    }
    // A statement that has run to SQLITE_DONE must be reset before new values can be bound to it.
    sqlite3_reset(stmt);
  }
  // Finalize before db goes out of scope: SQLite does not fully close a connection that still has
  // open statements.
  sqlite3_finalize(stmt);
  db.Exec("COMMIT");
  return failure;
}

// Writes the lowest `bytes` bytes of the value, highest first: 0x81A4 in 2 bytes gives 81 then A4.
// Higher bits are dropped, so the caller picks a width that fits.
void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BuildBackup(const std::string& folder, const std::vector<BackupFile>& files,
                        BackupLayout layout, ManifestKind manifest) {
  if (!MakeDirs(folder)) return "cannot make " + folder;
  std::vector<MbdbRecord> records;
  for (const BackupFile& f : files) {
    MbdbRecord record;
    record.domain = f.domain;
    record.relativePath = f.relativePath;
    if (f.flags == 2) {
      // A directory's mode, in octal like the 0100644 default for files. The record's size stays
      // 0.
      record.mode = 040755;
      records.push_back(record);
      continue;
    }
    std::string path = BackupFilePath(folder, f.domain, f.relativePath, layout);
    // The layout has no say here, but the manifest still lists the file under its domain and path.
    if (!f.besideName.empty()) path = folder + "/" + f.besideName;
    // SQL takes precedence, so `bytes` is ignored when both are set.
    if (!f.sql.empty()) {
      const std::string error = MakeSqliteFromSql(path, f.sql);
      if (!error.empty()) return f.domain + "-" + f.relativePath + ": " + error;
    } else if (!WriteFile(path, f.bytes)) {
      return "cannot write " + path;
    }
    // Measured on disk, because the size of a database cannot be told from its SQL.
    record.size = ReadFile(path).size();
    records.push_back(record);
  }
  switch (manifest) {
    case ManifestKind::kManifestDb:
      // The rows come from `files` itself; the collected records serve only the Manifest.mbdb
      // case.
      return WriteManifestDb(folder + "/Manifest.db", files);
    case ManifestKind::kManifestMbdb:
      return WriteFile(folder + "/Manifest.mbdb", MbdbFile(records)) ? "" : "cannot write Manifest.mbdb";
    case ManifestKind::kNone:
      break;
  }
  return "";
}

std::string MbdbString(const std::string& text) {
  std::string out;
  if (text.empty()) return std::string("\xff\xff", 2);
  // The text must stay below 65535 bytes: that length would read as the marker for an empty
  // string, and a longer one does not fit the two bytes.
  AppendBigEndian(out, text.size(), 2);
  return out + text;
}

// The format has no field names or separators, so order and widths are all a reader has to go by.
// After the five strings come 40 fixed bytes, the last being the property count.
std::string MbdbRecordBytes(const MbdbRecord& r) {
  std::string out = MbdbString(r.domain) + MbdbString(r.relativePath) + MbdbString(r.linkTarget) +
                    MbdbString(r.dataHash) + MbdbString(r.encryptionKey);
  AppendBigEndian(out, r.mode, 2);
  AppendBigEndian(out, r.inode, 8);
  AppendBigEndian(out, r.userId, 4);
  AppendBigEndian(out, r.groupId, 4);
  AppendBigEndian(out, r.modified, 4);
  AppendBigEndian(out, r.accessed, 4);
  AppendBigEndian(out, r.created, 4);
  AppendBigEndian(out, r.size, 8);
  AppendBigEndian(out, r.protectionClass, 1);
  // The count is a single byte. Writing 256 properties would store a count of 0 and leave a reader
  // taking them for the next record, so those past 255 are left out.
  const size_t count = std::min<size_t>(r.properties.size(), 255);
  AppendBigEndian(out, count, 1);
  for (size_t i = 0; i < count; ++i) {
    out += MbdbString(r.properties[i].first) + MbdbString(r.properties[i].second);
  }
  return out;
}

std::string MbdbFile(const std::vector<MbdbRecord>& records) {
  // The explicit length keeps the final zero byte; built from the literal alone, the string would
  // end after five bytes.
  std::string out("mbdb\x05\x00", 6);
  for (const MbdbRecord& r : records) out += MbdbRecordBytes(r);
  return out;
}

namespace {

// A root that cannot be opened gives an empty list. Names starting with a dot are skipped, which
// also covers "." and "..". Sorting is needed because readdir promises no order.
std::vector<std::string> SubfoldersOf(const std::string& root) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(root.c_str()), &closedir);
  if (!dir) return out;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    if (stat((root + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Removing "\r" lets lists with Windows line ends work, as getline strips only the "\n".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string BuildSampleBackupFrom(const std::string& samplesRoot, const std::string& folder,
                                  BackupLayout layout, ManifestKind manifest) {
  std::vector<BackupFile> files;
  for (const std::string& type : SubfoldersOf(samplesRoot)) {
    const std::string base = samplesRoot + "/" + type;
    const std::string listPath = base + "/manifest.txt";
    struct stat st;
    if (stat(listPath.c_str(), &st) != 0) continue;
    std::istringstream lines(ReadFile(listPath));
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      line = Trim(line);
      if (line.empty() || line[0] == '#') continue;
      const size_t firstGap = line.find_first_of(" \t");
      const size_t lastGap = line.find_last_of(" \t");
      const std::string where = listPath + ":" + std::to_string(number);
      // The line is already trimmed, so no gap means one word and a single blank means two, while
      // at least three are needed.
      if (firstGap == std::string::npos || firstGap == lastGap) {
        return where + ": expected DOMAIN RELATIVE/PATH FILE";
      }
      const std::string domain = line.substr(0, firstGap);
      // Everything between the first and last gap belongs to the path, so "a b.jpg" keeps its
      // inner blank; only the FILE name cannot contain one.
      std::string relativePath = Trim(line.substr(firstGap, lastGap - firstGap));
      std::string beside;
      const size_t arrow = relativePath.find(" -> ");
      if (arrow != std::string::npos) {
        beside = Trim(relativePath.substr(arrow + 4));
        relativePath = Trim(relativePath.substr(0, arrow));
      }
      const std::string source = base + "/" + line.substr(lastGap + 1);
      if (stat(source.c_str(), &st) != 0) return where + ": no file " + source;
      if (EndsWith(source, ".sql")) {
        files.push_back(BackupFile::Sql(domain, relativePath, ReadFile(source)));
        // An empty script would send BuildBackup down its bytes branch, so a harmless statement
        // keeps the file a database.
        if (files.back().sql.empty()) files.back().sql = "SELECT 1;";
      } else {
        files.push_back(BackupFile::Bytes(domain, relativePath, ReadFile(source)));
      }
      files.back().besideName = beside;
    }
  }
  return BuildBackup(folder, files, layout, manifest);
}

std::string BuildSampleBackup(const std::string& folder, BackupLayout layout, ManifestKind manifest) {
  return BuildSampleBackupFrom(std::string(BRINDLE_SOURCE_DIR) + "/samples", folder, layout, manifest);
}

}  // namespace kit
