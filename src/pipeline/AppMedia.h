// App media collection: the media files of one container of KoDealFile get
// their backup domains, which tell the app they belong to, and go to the
// app-media report. This unit defines KoDealFile::ProcessAppMedia; the
// dispatch flushes its media containers through it.
#ifndef BRINDLE_PIPELINE_APP_MEDIA_H
#define BRINDLE_PIPELINE_APP_MEDIA_H

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pipeline/InputFiles.h"

// The domains of a Manifest.mbdb's records by backup name, read once: a
// package keeps it for every media file dealt after the manifest (an older
// backup the host lists file by file flushes its media many times).
class MbdbDomains {
 public:
  // Reads the Manifest.mbdb at `path` (a level-1 line says how many
  // records). Of two records with one backup name the first stays. One
  // that cannot be read gives no domains; the records before a damage
  // stay. Throws only std::bad_alloc.
  explicit MbdbDomains(std::string path);

  const std::string& path() const { return path_; }
  // The domain of `name`; "" when the manifest does not list it.
  const std::string& DomainOf(const std::string& name) const;

 private:
  std::string path_;
  std::vector<std::string> domains_;                  // each domain once
  std::unordered_map<std::string, size_t> byName_;    // backup name -> domains_ index
};

// Hands out the Manifest.mbdb's domains when a file needs them; null when
// there is none.
using MbdbDomainsSource = std::function<std::shared_ptr<const MbdbDomains>()>;

// Fills the empty `domain` of every file whose source path holds a '/'
// from the backup's manifest, by the file's backup name (the part after
// the last '/', its manifest `fileID`): from the Manifest.db at
// `manifestDb` when that is not empty, else from the Manifest.mbdb that
// `mbdb` gives. A file with a domain is not looked up, and nothing is
// opened or asked for unless a file needs it; the Manifest.db is read once
// per call. A Manifest.db that cannot be opened or queried is logged at
// level 3 ("fail to open", code 2 at line 150 or code 3 at line 159) and
// the call goes on as without a manifest: files without a row, an
// unreadable Manifest.mbdb or no manifest at all leave domains empty.
// Never throws beyond std::bad_alloc.
void FillMediaDomains(std::vector<FileItem>& files, const std::string& manifestDb, const MbdbDomainsSource& mbdb);

// The same with the Manifest.mbdb at `manifestMbdb` ("" for none), read
// for this call only.
void FillMediaDomains(std::vector<FileItem>& files, const std::string& manifestDb,
                      const std::string& manifestMbdb);

#endif  // BRINDLE_PIPELINE_APP_MEDIA_H
