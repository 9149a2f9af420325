// The backup's file lists: look-ups in "Manifest.db" (table `Files`) and
// the reader of the older binary "Manifest.mbdb" (the byte parser itself is
// salvage_backup's, shared with the companion layer).
#ifndef BRINDLE_COMMON_MANIFEST_H
#define BRINDLE_COMMON_MANIFEST_H

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "backup/ManifestMbdb.h"

// Result codes of parse_mbdb.
using salvage_backup::kMbdbCannotOpen;
using salvage_backup::kMbdbNotMbdb;
using salvage_backup::kMbdbOk;

// Appends `fileID` and `relativePath` of every `Files` row whose
// relativePath contains `pattern` (LIKE '%' || pattern || '%', the pattern
// bound: "%" and "_" in it stay wildcards, quotes are plain) to the two
// lists, in row order. False for a null argument and when the query cannot
// be prepared (SQLite's message then goes to standard error); false too when
// a step fails part way (logged at level 3; the rows read before it are
// appended); true otherwise, also with no rows.
bool GetTextsFromManifest(sqlite3* manifest, const char* pattern, std::vector<std::string>& fileIds,
                          std::vector<std::string>& relativePaths);

// The fileID of the `Files` row whose relativePath is exactly
// `relativePath` (bound, compared byte for byte), into `fileId`: "" when
// there is no such row, and when the row's fileID is not a backup name (40
// hexadecimal digits; logged at level 3), so that a caller may put it into
// a path. Returns 0; 3 when the statement cannot be prepared, 4 when the
// path cannot be bound, 6 when the step fails (`fileId` then ""). Never
// throws.
int FindManifestFileId(sqlite3* manifest, const std::string& relativePath, std::string& fileId);

// Appends `fileID` and `relativePath` of every `Files` row of `domain`
// whose relativePath begins with `folder` (which ends in "/") and ends in
// "/" + `name`, both compared byte for byte, to the two lists, in row
// order. The look-up is a LIKE with every wildcard of `folder` and `name`
// escaped; the case-blind LIKE match is then confirmed exactly. Rows whose
// fileID is not a backup name are left out (logged at level 3). False for
// a null manifest, an empty `name` and when the query cannot be prepared;
// true otherwise, also with no rows. Never throws.
bool FindManifestFilesNamed(sqlite3* manifest, const std::string& domain, const std::string& folder,
                            const std::string& name, std::vector<std::string>& fileIds,
                            std::vector<std::string>& relativePaths);

// `text` with the LIKE wildcards "%" and "_" and the escape character "\"
// each preceded by "\", for a pattern compared with ESCAPE '\'.
std::string EscapeLikePattern(const std::string& text);

// The same (a failed step included) where relativePath LIKE `pathLiteral`
// AND domain LIKE `domainLiteral`. The two operands are complete SQL string literals
// (quotes included) written into the statement: pass only fixed literals of
// the library's own, never text from a backup or the host.
bool GetTextsFromManifest(sqlite3* manifest, const char* pathLiteral, const char* domainLiteral,
                          std::vector<std::string>& fileIds,
                          std::vector<std::string>& relativePaths);

// Reads the "Manifest.mbdb" at `path` and appends one (domain, relative
// path) pair per record. Returns kMbdbOk (also for a file under 5 bytes,
// which yields nothing), kMbdbCannotOpen when it cannot be opened or read,
// kMbdbNotMbdb when it does not begin with "mbdb"; kMbdbCannotOpen (logged
// at level 3) for a symbolic link leading outside its folder. Never reads past the
// file's bytes. A damaged file (cut short, or a length running past its
// end) keeps the records before the damage (a record is kept when its domain
// and relative path are whole), logs the damage at level 3 and sets
// `*damaged` (when given); the result is still kMbdbOk. Never throws.
int parse_mbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out,
               bool* damaged = nullptr);

// One manifest string at `pos`: a 16-bit big-endian byte count and that
// many bytes; 0xFFFF stands for "" with no bytes. Advances `pos`. With
// fewer than two bytes left, "" and `pos` moves to the end; a count running
// past the data gives "" and moves `pos` past the end.
std::string get_mbdb_string(const std::vector<unsigned char>& data, unsigned long& pos);

// The big-endian unsigned integer of `count` bytes at `pos`, advancing it;
// stops at the end of the data (the bytes read so far make the value).
unsigned long get_mbdb_int(const std::vector<unsigned char>& data, unsigned long count,
                           unsigned long& pos);

#endif  // BRINDLE_COMMON_MANIFEST_H
