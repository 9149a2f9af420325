// The property-list sites the package test does not reach: the older
// notes' settings, WeChat's settings archive and Line's message metadata
// (a keyed archive read from the store's bytes). Each hostile list is
// refused as invalid before parsing, and the site does what it does for
// any invalid list.
#include <gtest/gtest.h>

#include <string>

#include "drivers/NoteDrivers.h"
#include "drivers/WeChatDriver.h"
#include "extract/chat/LineMessageReader.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

TEST(HostilePListSites, EachSiteRefusesEachHostileList) {
  kit::TempDir dir;
  for (const kit::HostilePList& hostile : kit::HostilePLists()) {
    SCOPED_TRACE(hostile.name);
    kit::LogCapture log;
    const std::string path = dir.Path("list.plist");
    ASSERT_TRUE(kit::WriteFile(path, hostile.bytes));

    EXPECT_EQ("", ReadOtherNotesStoreId(path));

    WeChatUserInfo user;
    ReadWeChatOwnerIdentity(path, user);
    EXPECT_EQ("", user.wx_id);
    EXPECT_EQ("", user.wx_name);

    // A file message reads as one without metadata.
    TableColumnInfo message, without;
    EXPECT_EQ(0, GetMessageTypeAndMedia(nullptr, "14", "P_uacc", "z", "u_mid", hostile.bytes.data(),
                                        static_cast<int>(hostile.bytes.size()), false, false, "/backup", message));
    GetMessageTypeAndMedia(nullptr, "14", "P_uacc", "z", "u_mid", nullptr, 0, false, false, "/backup", without);
    EXPECT_EQ(without.integers, message.integers);
    EXPECT_EQ(without.texts, message.texts);

    EXPECT_EQ(3u, log.Count(3, "refused"));
  }
}

}  // namespace
