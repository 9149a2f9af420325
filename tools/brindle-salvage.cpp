// brindle-salvage: runs the companion layer's deleted-record finder on one
// SQLite store and prints every record it recovers as one JSON line:
//   {"table": "message", "rowid": 12, "values": [...], "source": "freeblock"}
// The store's "-wal" and "-journal" are read when they lie beside it. The
// store and its companions are only read.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "carve/Carver.h"
#include "carve/RecordJson.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitNotSqlite = 3;
// Also returned when the search breaks off or the output cannot be written.
constexpr int kExitUnreadable = 4;

const char* const kUsage =
    "usage: brindle-salvage STORE\n"
    "\n"
    "Finds the deleted records of the SQLite store STORE (with STORE-wal and\n"
    "STORE-journal when they are beside it) and prints each as one JSON line:\n"
    "  {\"table\": name or null, \"rowid\": n or null, \"values\": [...],\n"
    "   \"source\": \"freelist\" | \"freeblock\" | \"unallocated\" | \"wal\" | \"journal\" | \"overflow\",\n"
    "   \"partial\": true (only when the record was cut)}\n"
    "Blobs are {\"base64\": \"...\"}. Nothing is written to the store.\n"
    "\n"
    "exit codes: 0 done, 2 usage, 3 not a SQLite store, 4 cannot be read.\n";

// Tells only that the path exists, and a folder counts too. main asks it about the companions; the
// store itself is left to Store::Open.
bool IsFile(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  // Tested before the next check, which would refuse both spellings as unknown options.
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // A lone "-" passes as a file name, while a longer word starting with a dash is taken for an
  // option. A store called "-x" has to be given as "./-x".
  if (argc != 2 || argv[1][0] == '\0' || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  carve::StoreFiles files;
  files.main = argv[1];
  // A companion that is not there leaves its field at the default.
  if (IsFile(files.main + "-wal")) files.wal = files.main + "-wal";
  if (IsFile(files.main + "-journal")) files.journal = files.main + "-journal";

  std::unique_ptr<carve::Store> store;
  int rc = carve::Store::Open(files, &store);
  if (rc == carve::kCarveNotSqlite) {
    std::fprintf(stderr, "brindle-salvage: %s is not a SQLite store\n", files.main.c_str());
    return kExitNotSqlite;
  }
  if (rc != carve::kCarveOk) {
    std::fprintf(stderr, "brindle-salvage: cannot read %s\n", files.main.c_str());
    return kExitUnreadable;
  }
  // Said on standard error, so that standard output stays pure JSON lines. The run goes on with
  // the other tables.
  for (const carve::Table& t : store->schema().tables) {
    if (t.withoutRowid) {
      std::fprintf(stderr, "brindle-salvage: table %s is WITHOUT ROWID: its deleted records are not searched\n",
                   t.name.c_str());
    }
  }
  bool writeFailed = false;
  carve::CarveStats stats;
  // Each record is written as soon as it is found, so lines already printed stay when the search
  // fails later. After a short write the callback returns false, since further records could not
  // be delivered.
  rc = store->Carve(carve::CarveOptions(), [&](const carve::DeletedRecord& r) {
    std::string line = carve::DeletedRecordJson(r);
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) writeFailed = true;
    return !writeFailed;
  }, &stats);
  // fwrite may only fill a buffer; a full disk can show up as late as this flush.
  if (std::fflush(stdout) != 0) writeFailed = true;
  if (rc != carve::kCarveOk || writeFailed) {
    std::fprintf(stderr, "brindle-salvage: the search of %s failed\n", files.main.c_str());
    return kExitUnreadable;
  }
  return kExitOk;
}
