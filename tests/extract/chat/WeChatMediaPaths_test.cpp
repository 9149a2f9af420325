#include "extract/chat/WeChatMediaPaths.h"

#include <gtest/gtest.h>

#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

TEST(WeChatMediaPaths, RelativeAndBackupPathsOfOneFile) {
  kit::GlobalsGuard globals;
  struct Case {
    const char* what;
    std::string md5, folder, hash, file;
    std::string relative;
  };
  const Case cases[] = {
      {"an image", "U", "/Img/", "H", "42.pic", "Documents/U/Img/H/42.pic"},
      {"a received file", "0123456789abcdef0123456789abcdef", "/OpenData/", "ab12", "7.pdf",
       "Documents/0123456789abcdef0123456789abcdef/OpenData/ab12/7.pdf"},
      {"no account", "", "/Audio/", "H", "1.aud", "Documents//Audio/H/1.aud"},
      {"no session", "U", "/Video/", "", "1.mp4", "Documents/U/Video//1.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.relative, PackageMediaPath(c.md5, c.folder, c.hash, c.file, "ignored"));
    for (bool subfolders : {true, false}) {
      SCOPED_TRACE(subfolders);
      has_subdirectory.store(subfolders);
      WeChatPairs fields{{"first", "1"}};
      ASSERT_EQ(0, GetWeChatMediaItemPathHelp(c.md5, c.folder, c.hash, c.file, "/backup", nullptr, fields,
                                              "media_backup", "media_path"));
      const std::string backup =
          kit::BackupFilePath("/backup", "AppDomain-com.tencent.xin", c.relative,
                              subfolders ? kit::BackupLayout::kSubfolders : kit::BackupLayout::kFlat);
      EXPECT_EQ((WeChatPairs{{"first", "1"}, {"media_backup", backup}, {"media_path", c.relative}}), fields);
    }
  }
}

TEST(WeChatMediaPaths, NothingIsRememberedBetweenCalls) {
  WeChatPairs fields;
  for (int i = 0; i < 2; ++i) {
    GetWeChatMediaItemPathHelp("U", "/Img/", "H", "1.pic", "/b", nullptr, fields, "k", "p");
  }
  ASSERT_EQ(4u, fields.size());
  EXPECT_EQ(fields[0], fields[2]);
  EXPECT_EQ(fields[1], fields[3]);
  std::string backup = "kept";
  EXPECT_EQ(0, GetWeChatMediaItemPath(nullptr, "Documents/U/Img/H/1.pic", "/b", backup));
  EXPECT_EQ(fields[0].second, backup);
}

}  // namespace
