// Times the contacts reader on a large generated address book:
//   contacts_bench [PERSONS]   (default 10000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/PackageGlobals.h"
#include "extract/system/ContactReader.h"
#include "kit/TestKit.h"

// Builds one SQL script in memory, loads it into a temporary address book store, and times a
// single SearchContactPerson call over it. The script makes the tables first, then adds a fixed
// set of rows per person, so the work grows linearly with PERSONS. A second store supplies the
// image tables. The reader's result is both printed and used as the exit code.
int main(int argc, char** argv) {
  const int persons = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string sql = R"sql(
    CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT,
      Organization TEXT, Department TEXT, Note TEXT, Birthday TEXT, JobTitle TEXT,
      Nickname TEXT, Prefix TEXT, Suffix TEXT, AlternateBirthday TEXT);
    CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,
      identifier INTEGER, label INTEGER, value TEXT);
    CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);
    CREATE TABLE ABMultiValueLabel (value TEXT);
    CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT,
      UNIQUE(parent_id, key));
    CREATE TABLE ABMultiValueEntryKey (value TEXT);
    INSERT INTO ABMultiValueLabel VALUES ('_$!<Mobile>!$_'), ('_$!<Home>!$_');
    INSERT INTO ABMultiValueEntryKey VALUES ('Street'), ('City');
    BEGIN;
  )sql";
  // Runs on across persons, four values each: person 1 takes UIDs 1 to 4, person 2 starts at 5.
  // The default 10000 persons give 40000 ABMultiValue rows.
  int uid = 1;
  for (int p = 1; p <= persons; ++p) {
    const std::string id = std::to_string(p);
    sql += "INSERT INTO ABPerson (ROWID, First, Last) VALUES (" + id + ", 'F" + id + "', 'L" + id +
           "');";
    for (const char* value : {"'+1 212 555 0100', 3", "'p@example.com', 4", "'+44 7700 900123', 3"}) {
      sql += "INSERT INTO ABMultiValue (UID, record_id, value, property, label) VALUES (" +
             std::to_string(uid++) + ", " + id + ", " + value + ", 1);";
    }
    // The address row leaves value NULL; its text sits in ABMultiValueEntry under the same UID, so
    // uid must not advance until both inserts have used it.
    sql += "INSERT INTO ABMultiValue (UID, record_id, property, label) VALUES (" +
           std::to_string(uid) + ", " + id + ", 5, 2);";
    // Keys 1 and 2 are the rowids of 'Street' and 'City', in the order they were inserted above.
    sql += "INSERT INTO ABMultiValueEntry VALUES (" + std::to_string(uid) + ", 1, 'Main St'), (" +
           std::to_string(uid) + ", 2, 'Town');";
    ++uid;
  }
  // Closes the BEGIN in the schema text; without that one transaction every INSERT would commit
  // separately.
  sql += "COMMIT;";
  kit::TempStore book(sql, "AddressBook.sqlitedb");
  // Both image tables stay empty, so no picture data enters the timing.
  kit::TempStore images("CREATE TABLE ABFullSizeImage (record_id INTEGER UNIQUE, data BLOB);"
                        "CREATE TABLE ABThumbnailImage (record_id INTEGER UNIQUE, data BLOB);",
                        "AddressBookImages.sqlitedb");
  if (!book.error().empty() || !images.error().empty()) {
    std::fprintf(stderr, "cannot build the stores: %s%s\n", book.error().c_str(),
                 images.error().c_str());
    return 1;
  }
  kit::TempDir temp;
  s_temp_folder = temp.path();
  std::vector<ContactInfoExtend> out;
  // Started only after both stores exist, so building them is not counted.
  const auto start = std::chrono::steady_clock::now();
  const int rc = SearchContactPerson(book.db(), images.db(), out);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d persons read in %.3f s (result %d)\n", static_cast<int>(out.size()), seconds, rc);
  return rc;
}
