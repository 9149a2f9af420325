/*
 * Calls the library's entry points directly. The digests of calc_sha1 are compared as hex text
 * with known values, and bad arguments must give -1. The deleted-record search must return an
 * empty JSON list in a buffer that the test hands back through FreeRetDatas.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DeviceSalvage.h"

namespace {

// Reads exactly 20 bytes, the size of a SHA-1. Each becomes two digits, 0x0a giving "0a", so buf
// holds two characters and the NUL.
std::string Hex(const unsigned char* digest) {
  std::string out;
  char buf[3];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    out += buf;
  }
  return out;
}

TEST(CalcSha1, HashesBackupNames) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"HomeDomain-Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    unsigned char digest[20] = {};
    ASSERT_EQ(0, calc_sha1(c.input, static_cast<int>(std::string(c.input).size()), digest));
    EXPECT_EQ(c.digest, Hex(digest));
  }
}

TEST(CalcSha1, RefusesNullArguments) {
  unsigned char digest[20];
  EXPECT_EQ(-1, calc_sha1(nullptr, 3, digest));
  EXPECT_EQ(-1, calc_sha1("abc", 3, nullptr));
  EXPECT_EQ(-1, calc_sha1("abc", -1, digest));
}

TEST(DeletedRecordSearch, ReturnsEmptyListByDefault) {
  char* buffer = nullptr;
  int length = 0;
  char version[] = "12";
  char root[] = "/tmp";
  ASSERT_EQ(0, SearchSmsDeleteData(version, root, &buffer, &length, nullptr));
  ASSERT_NE(nullptr, buffer);
  // The text is built from the returned length, so the check does not depend on a NUL after it.
  EXPECT_EQ("[]", std::string(buffer, static_cast<size_t>(length)));
  FreeRetDatas(buffer);
}

}  // namespace
