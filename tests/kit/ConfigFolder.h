// A configuration folder of the test's own for the package globals.
#ifndef BRINDLE_TESTS_KIT_CONFIG_FOLDER_H
#define BRINDLE_TESTS_KIT_CONFIG_FOLDER_H

#include <gtest/gtest.h>

#include <string>

#include "api/PackageGlobals.h"
#include "common/ConfigDatabase.h"
#include "kit/TestKit.h"

namespace kit {

// A configuration folder holding KoConfiger.db built from `sql` (none for
// null), made the package's configuration folder while it lives. SQL that
// does not run fails the test. Header-only: the kit library itself does
// not link the test framework.
class ConfigFolder {
 public:
  explicit ConfigFolder(const char* sql) {
    if (sql != nullptr) {
      EXPECT_EQ("", MakeSqliteFromSql(dir_.Path("KoConfiger.db"), sql));
    }
    s_config_folder = dir_.path();
    ForgetConfigRules();
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  GlobalsGuard globals_;
  TempDir dir_;
};

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_CONFIG_FOLDER_H
