/*
 * Checks a table that maps a backup name and a place to a small number. The same name may be held
 * once in each place, a second Insert is refused without changing the value, and Find answers -1
 * for what is not there.
 */
#include "common/BackupNameTable.h"

#include <gtest/gtest.h>

#include <string>

#include "common/BackupFiles.h"

namespace {

TEST(BackupNameTable, KeepsEachNameOncePerPlaceByteForByte) {
  const std::string name = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
  const std::string capitals = "3D0D7E5FB2CE288813306E4D4636395E047A3D28";
  BackupNameTable table;
  EXPECT_EQ(-1, table.Find(name, 0));
  EXPECT_TRUE(table.Insert(name, 0, 1));
  EXPECT_FALSE(table.Insert(name, 0, 0));  // there already: its value stays
  EXPECT_EQ(1, table.Find(name, 0));
  EXPECT_EQ(-1, table.Find(name, 1));
  EXPECT_TRUE(table.Insert(name, 1, 63));
  EXPECT_EQ(63, table.Find(name, 1));
  // Other names are kept whole, and a name in capitals is another name.
  EXPECT_EQ(-1, table.Find(capitals, 0));
  EXPECT_TRUE(table.Insert(capitals, 0, 2));
  EXPECT_EQ(2, table.Find(capitals, 0));
  EXPECT_EQ(1, table.Find(name, 0));
  // None of these is 40 lower-case hex digits: they are empty, too short, one character too long,
  // and of the right length but ending in g. They must work like any other key.
  for (const std::string& other : {std::string(), std::string("ab"), name + "0", name.substr(1) + "g"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(-1, table.Find(other, 0));
    EXPECT_TRUE(table.Insert(other, 0, 5));
    EXPECT_FALSE(table.Insert(other, 0, 5));
    EXPECT_EQ(5, table.Find(other, 0));
  }
}

TEST(BackupNameTable, HoldsAWholeBackupAsItGrows) {
  BackupNameTable table;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(table.Insert(DeviceFileName2BackupName("HomeDomain", "f" + std::to_string(i)), i % 2, i % 64));
  }
  for (int j = 0; j < 20000; ++j) {
    const std::string name = DeviceFileName2BackupName("HomeDomain", "f" + std::to_string(j));
    ASSERT_EQ(j % 64, table.Find(name, j % 2)) << j;
    // Each name went into one place, so the opposite place must stay empty however far the table
    // has grown.
    ASSERT_EQ(-1, table.Find(name, 1 - j % 2)) << j;
    ASSERT_FALSE(table.Insert(name, j % 2, 0)) << j;
  }
  EXPECT_EQ(-1, table.Find(DeviceFileName2BackupName("HomeDomain", "f20000"), 0));
}

}  // namespace
