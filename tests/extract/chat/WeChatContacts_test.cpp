/*
 * Checks how WeChat contact names, group member lists and head image paths are read from a Friend
 * table. The store is built in code from small records made of a tag byte, a length and text, some
 * of them cut short. The tests begin with the function that decodes such a record, then go through
 * the account look-up that uses names, member lists and skip rules, and end with the result codes
 * of a store that has no Friend table.
 */
#include "extract/chat/WeChatContacts.h"

#include <gtest/gtest.h>

#include "common/BackupFiles.h"
#include "extract/chat/WeChatStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

using namespace wechatfixture;

// 200 does not fit the seven bits of one length byte, so the length is written as C8 01: 72 + 1 *
// 128.
const std::string kLongName(200, 'n');

// Names of 200 bytes: one member list of more than 128 bytes.
std::vector<std::string> ManyMembers() {
  std::vector<std::string> members;
  // The padding gives each name nine bytes, so the twenty names take 180 bytes even without
  // separators, and substr(7) yields the two digits.
  for (int i = 0; i < 20; ++i) members.push_back("member_" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return members;
}

std::string ContactStore() {
  std::string sql = kContactSchema;
  sql += "INSERT INTO Friend (userName, dbContactRemark, dbContactChatRoom) VALUES ";
  sql += "('wxid_ann', " + Remark("Ann") + ", NULL), ('a', " + Remark("Ann") + ", NULL), ";
  sql += "('b', " + Remark("") + ", NULL), ('c', " + Remark("Cid") + ", NULL), ";
  sql += "('wxid_long', " + Remark(kLongName) + ", NULL), ('wxid_noremark', NULL, NULL), ";
  // Three damaged remarks: a tag without a length, a length of 10 with just "An" behind it, and a
  // length whose second byte is missing. The second still gives "An"; the other two give no name.
  sql += "('wxid_short', X'0A', NULL), ('wxid_cut', X'0A0A416E', NULL), ('wxid_varcut', X'0A80', NULL), ";
  sql += "('111@chatroom', " + Remark("") + ", " + ChatRoom({"a", "b", "c"}) + "), ";
  sql += "('222@chatroom', " + Remark("") + ", " + ChatRoom(ManyMembers()) + "), ";
  sql += "('333@chatroom', " + Remark("") + ", " + ChatRoom({}) + "), ";
  sql += "('444@chatroom', " + Remark("") + ", X'0A20613B63'), ";  // says 32 bytes, holds 3
  sql += "('555@chatroom', " + Remark("") + ", NULL), ";
  sql += "('666@chatroom', " + Remark("Named group") + ", " + ChatRoom({"a"}) + "), ";
  sql += "('gh_', " + Remark("Three") + ", NULL), ('gh_1234', " + Remark("Official") + ", NULL), ";
  sql += "('newsapp', " + Remark("News") + ", NULL)";
  // member_07 gets the name "N07", the same rule by which the expected list is built later.
  for (const auto& m : ManyMembers()) sql += ", ('" + m + "', " + Remark("N" + m.substr(7)) + ", NULL)";
  return sql + ";";
}

class WeChatContacts : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on a store that did not load.
    ASSERT_EQ("", store_.error());
    has_subdirectory.store(true);
  }
  kit::GlobalsGuard globals_;
  kit::TempStore store_{ContactStore()};
};

TEST(ReadWeChatFirstField, LengthsAreBoundedByTheRecord) {
  struct Case {
    const char* what;
    std::string record;
    bool ok;
    std::string text;
    uint64_t stated;
  };
  // Literals are split after the escapes because a letter such as A or a is a hex digit and would
  // be read as part of the escape. In the first case a second field follows the name and must not
  // leak into it.
  const Case cases[] = {
      {"one-byte length", FieldRecord("Ann", "\x12\x01x"), true, "Ann", 3},
      {"two-byte length", FieldRecord(kLongName), true, kLongName, 200},
      {"zero length", FieldRecord(""), true, "", 0},
      {"length past the end is cut", std::string("\x0A\x0A" "An", 4), true, "An", 10},
      {"two-byte length past the end", std::string("\x0A\xC8\x01" "ab", 5), true, "ab", 200},
      {"tag only", std::string("\x0A", 1), false, "", 0},
      {"empty record", "", false, "", 0},
      {"length cut in its middle", std::string("\x0A\x80", 2), false, "", 0},
      {"length of more than ten bytes", "\x0A" + std::string(11, '\x80') + "\x01", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both outputs start with leftover values, to show that a failed read resets them to empty and
    // 0.
    std::string text = "old";
    uint64_t stated = 99;
    EXPECT_EQ(c.ok, ReadWeChatFirstField(reinterpret_cast<const unsigned char*>(c.record.data()), c.record.size(),
                                         text, stated));
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.stated, stated);
  }
}

TEST_F(WeChatContacts, NamesFromRemarksAndMemberLists) {
  std::string many;
  // Each name is followed by a ';', the last one included.
  for (const auto& m : ManyMembers()) many += "N" + m.substr(7) + ";";
  struct Case {
    const char* user;
    // False means that no "name" pair is written at all, while a group without members gets one
    // with an empty value.
    bool hasName;
    std::string name;
  };
  const Case cases[] = {
      {"wxid_ann", true, "Ann"},
      {"wxid_long", true, kLongName},          // a name of two-byte length
      {"111@chatroom", true, "Ann;Cid;"},      // b has no name and is left out
      {"222@chatroom", true, many},            // a list of two-byte length, the last member too
      {"333@chatroom", true, ""},              // an empty list
      {"444@chatroom", true, "Ann;Cid;"},      // a list cut at the record's end
      {"555@chatroom", true, ""},              // no member list at all
      {"666@chatroom", true, "Named group"},
      {"wxid_cut", true, "An"},
      {"wxid_noremark", false, ""},
      {"wxid_short", false, ""},
      {"wxid_varcut", false, ""},
      {"wxid_missing", false, ""},
      {"gh_", true, "Three"},                  // too short for an official account
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    WeChatPairs fields;
    bool found = false;
    ASSERT_EQ(0, SearchWeChatBasicInfo(store_.db(), "/b", "U", "H", c.user, false, fields, found));
    // Holds for wxid_missing too: an account without a row in Friend still counts as found.
    EXPECT_TRUE(found);
    if (c.hasName) {
      EXPECT_EQ((WeChatPairs{{"name", c.name}}), fields);
    } else {
      EXPECT_TRUE(fields.empty());
    }
  }
}

TEST_F(WeChatContacts, OfficialAndSystemAccountsAreSkipped) {
  // gh_1234 and newsapp have named rows in the store and are skipped all the same.
  for (const char* user : {"gh_1234", "newsapp", "qqmail", "lbsapp", "shakeapp", "brandsessionholder"}) {
    SCOPED_TRACE(user);
    WeChatPairs fields;
    bool found = false;
    ASSERT_EQ(0, SearchWeChatBasicInfo(store_.db(), "/b", "U", "H", user, true, fields, found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(fields.empty());
  }
  // The names are compared exactly, so another case or an added character makes an ordinary
  // account.
  EXPECT_FALSE(IsSkippedWeChatAccount("Newsapp"));
  EXPECT_FALSE(IsSkippedWeChatAccount("newsapp2"));
}

TEST_F(WeChatContacts, HeadImageInTheGroupDomain) {
  const std::string relative = "share/U/session/headImg/H.pic";
  for (bool subfolders : {true, false}) {
    SCOPED_TRACE(subfolders);
    has_subdirectory.store(subfolders);
    // The head image does not depend on the contact row. For the missing user the two head pairs
    // are the entire result.
    for (const char* user : {"wxid_ann", "wxid_missing"}) {
      SCOPED_TRACE(user);
      WeChatPairs fields;
      bool found = false;
      ASSERT_EQ(0, SearchWeChatBasicInfo(store_.db(), "/b", "U", "H", user, true, fields, found));
      EXPECT_TRUE(found);
      // Must come before the index below, since size() - 2 would wrap around for a shorter list.
      ASSERT_GE(fields.size(), 2u);
      // Counted from the end, because a name pair comes first when there is one.
      const auto& head = fields[fields.size() - 2];
      EXPECT_EQ("head_backup", head.first);
      // The expected path comes from the test kit, once for each layout, and not from the path
      // helper used in the Viber tests.
      EXPECT_EQ(kit::BackupFilePath("/b", "AppDomainGroup-group.com.tencent.xin", relative,
                                    subfolders ? kit::BackupLayout::kSubfolders : kit::BackupLayout::kFlat),
                head.second);
      EXPECT_EQ((std::pair<std::string, std::string>{"head_img", relative}), fields.back());
    }
  }
}

TEST_F(WeChatContacts, SingleNameLookUps) {
  struct Case {
    const char* user;
    const char* name;
  };
  const Case cases[] = {{"c", "Cid"}, {"b", ""}, {"wxid_noremark", ""}, {"wxid_short", ""}, {"nobody", ""},
                        {"wxid_long", kLongName.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // The look-up replaces the old value even when no contact or no name is found, and neither
    // case is an error.
    std::string name = "old";
    ASSERT_EQ(0, SearchWeChatContactName(store_.db(), c.user, name));
    EXPECT_EQ(c.name, name);
  }
}

TEST_F(WeChatContacts, MemberListBlobs) {
  struct Case {
    const char* what;
    const char* blob;
    unsigned long length;
    std::string names;
  };
  // Kept in a named string because the case stores a pointer into it. The length 5 covers "a;;c;",
  // where the empty member between the separators must be passed over.
  const std::string list = "\x0A\x05" "a;;c;";
  const Case cases[] = {
      {"null blob", nullptr, 0, "x"},
      {"empty members between separators", list.c_str(), list.size(), "xAnn;Cid;"},
      {"too short for a length", "\x0A", 1, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names are appended to what is already there, so "x" must survive in front, and a blob
    // without a readable list adds nothing.
    std::string names = "x";
    ASSERT_EQ(0, GetWeChatContactName(store_.db(), c.blob, c.length, names));
    EXPECT_EQ(c.names, names);
  }
}

TEST(WeChatContactsFailures, CodesOfAStoreWithoutFriend) {
  kit::TempStore store("CREATE TABLE other (x);");
  WeChatPairs fields;
  bool found = false;
  // The name is lost, not the session: the account is known and its head
  // image still named.
  EXPECT_EQ(3, SearchWeChatBasicInfo(store.db(), "/b", "U", "H", "wxid_ann", true, fields, found));
  EXPECT_TRUE(found);
  ASSERT_EQ(2u, fields.size());
  EXPECT_EQ("head_backup", fields[0].first);
  EXPECT_EQ("head_img", fields[1].first);
  // A skipped account is told by its user name alone.
  fields.clear();
  found = false;
  EXPECT_EQ(0, SearchWeChatBasicInfo(store.db(), "/b", "U", "H", "gh_news01", true, fields, found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(fields.empty());
  std::string name;
  EXPECT_EQ(3, SearchWeChatContactName(store.db(), "wxid_ann", name));
  // The list itself is well formed, so the 3 comes from looking up its members in the missing
  // table.
  const std::string list = FieldRecord("a;b");
  std::string names;
  EXPECT_EQ(3, GetWeChatContactName(store.db(), list.data(), list.size(), names));
}

}  // namespace
