// The manifest of older backups, "Manifest.mbdb": after the magic "mbdb"
// and two header bytes, one record per file: domain, relative path, link
// target, data hash and encryption key (each a 16-bit big-endian byte count
// and the bytes; 0xFFFF for ""), 39 bytes of fixed fields (mode, inode,
// user, group, three times, size, protection class), then a property count
// and that many name-value string pairs. The SDK's backup intake and the
// companion layer's store finder both read it through here.
#ifndef SALVAGE_BACKUP_MANIFEST_MBDB_H
#define SALVAGE_BACKUP_MANIFEST_MBDB_H

#include <string>
#include <utility>
#include <vector>

namespace salvage_backup {

// Results of ReadMbdb.
constexpr int kMbdbOk = 0;
constexpr int kMbdbCannotOpen = 70;
constexpr int kMbdbNotMbdb = 71;

// Reads the "Manifest.mbdb" at `path` and appends one (domain, relative
// path) pair per record. Returns kMbdbOk (also for a file under 5 bytes,
// which yields nothing and is damaged), kMbdbCannotOpen when it cannot be opened or read,
// is no regular file, or is a link leading outside its backup folder (then
// `*leadsOutside` is set true, when given), kMbdbNotMbdb when it does not
// begin with "mbdb". Never reads past the file's bytes. A damaged file (cut
// short, or a length running past its end) keeps the records before the
// damage, and `*damaged` is set true (when given): a record whose domain and
// relative path are whole is appended even when its later fields are cut,
// one whose domain or path is cut is not, and the parse ends there. A file
// shorter than its 6 header bytes (empty included) is damaged too. Throws only std::bad_alloc.
int ReadMbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out,
             bool* leadsOutside = nullptr, bool* damaged = nullptr);

// One manifest string at `pos`: a 16-bit big-endian byte count and that
// many bytes; 0xFFFF stands for "" with no bytes. Advances `pos`. With
// fewer than two bytes left, "" and `pos` moves to the end; a count running
// past the data gives "" and moves `pos` past the end.
std::string MbdbString(const std::vector<unsigned char>& data, unsigned long& pos);

// The big-endian unsigned integer of `count` bytes at `pos`, advancing it;
// stops at the end of the data (the bytes read so far make the value).
unsigned long MbdbInt(const std::vector<unsigned char>& data, unsigned long count, unsigned long& pos);

}  // namespace salvage_backup

#endif  // SALVAGE_BACKUP_MANIFEST_MBDB_H
