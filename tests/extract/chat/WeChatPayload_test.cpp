#include "extract/chat/WeChatPayload.h"

#include <gtest/gtest.h>

#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

// The pairs of one media file of message 42 of session H of account U.
WeChatPairs Media(const std::string& folder, const std::string& file, const std::string& backupKey,
                  const std::string& pathKey) {
  const std::string relative = "Documents/U" + folder + "H/" + file;
  return {{backupKey, kit::BackupFilePath("/b", "AppDomain-com.tencent.xin", relative, kit::BackupLayout::kSubfolders)},
          {pathKey, relative}};
}

WeChatPairs Join(std::initializer_list<WeChatPairs> parts) {
  WeChatPairs out;
  for (const WeChatPairs& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string Msg(const std::string& inner, const std::string& attributes = "") {
  return "<msg" + attributes + ">" + inner + "</msg>";
}

std::string Pay(const std::string& inner) { return Msg("<appmsg><wcpayinfo>" + inner + "</wcpayinfo></appmsg>"); }

std::string SysMsg(const std::string& text, const std::string& links) {
  return "<sysmsg type=\"sysmsgtemplate\"><sysmsgtemplate><content_template type=\"tmpl_type_profile\">"
         "<plain><![CDATA[]]></plain><template><![CDATA[" + text + "]]></template><link_list>" + links +
         "</link_list></content_template></sysmsgtemplate></sysmsg>";
}

std::string Members(const std::string& name, std::initializer_list<const char*> nicknames) {
  std::string out = "<link name=\"" + name + "\" type=\"link_profile\"><memberlist>";
  for (const char* n : nicknames) out += "<member><username>u</username><nickname><![CDATA[" + std::string(n) +
                                         "]]></nickname></member>";
  return out + "</memberlist></link>";
}

std::string Call(const char* inviteType, const char* duration) {
  std::string out;
  if (inviteType) out += "<voipinvitemsg><roomid>1</roomid><invitetype>" + std::string(inviteType) + "</invitetype></voipinvitemsg>";
  if (duration) out += "<voiplocalinfo><wordingtype>4</wordingtype><duration>" + std::string(duration) + "</duration></voiplocalinfo>";
  return out;
}

class WeChatPayload : public ::testing::Test {
 protected:
  void SetUp() override {
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory.store(true);
  }
  kit::GlobalsGuard globals_;
};

TEST_F(WeChatPayload, EveryMessageKind) {
  struct Case {
    const char* what;
    std::string payload;
    long long type;
    long long des;
    WeChatPairs pairs;
  };
  const std::string voice = "<msg><voicemsg endflag=\"1\" length=\"2048\" voicelength=\"";
  const Case cases[] = {
      {"plain text", "see you at 10:30", 1, 0, {{"text", "see you at 10:30"}, {"content_type", "0"}}},
      {"system text", "You recalled a message", 10000, 0,
       {{"text", "You recalled a message"}, {"content_type", "13"}}},
      {"text that is well-formed XML stays text", "hello <b>x</b>", 1, 1,
       {{"text", "hello <b>x</b>"}, {"content_type", "0"}}},
      {"well-formed system text", "<tip>joined</tip>", 10002, 1,
       {{"text", "<tip>joined</tip>"}, {"content_type", "13"}}},
      {"empty text", "", 1, 0, {{"text", ""}, {"content_type", "0"}}},
      {"image", Msg("<img aeskey=\"k\" cdnthumburl=\"t\" length=\"3\"/>"), 3, 1,
       Join({{{"content_type", "1"}}, Media("/Img/", "42.pic", "media_backup", "media_path"),
             Media("/Img/", "42.pic_thum", "thumb_backup", "thumb_path")})},
      {"image wins over video", Msg("<videomsg playlength=\"9\"/><img/>"), 3, 1,
       Join({{{"content_type", "1"}}, Media("/Img/", "42.pic", "media_backup", "media_path"),
             Media("/Img/", "42.pic_thum", "thumb_backup", "thumb_path")})},
      {"video", Msg("<videomsg playlength=\"12\" length=\"100\"/>"), 43, 1,
       Join({{{"content_type", "3"}, {"duration", "12"}}, Media("/Video/", "42.mp4", "media_backup", "media_path"),
             Media("/Video/", "42_tmp.mp4", "other_media_backup", "other_media_path"),
             Media("/Video/", "42_tmp.video_thum", "other_thumb_backup", "other_thumb_path"),
             Media("/Video/", "42.video_thum", "thumb_backup", "thumb_path")})},
      {"video without a length", Msg("<videomsg/>"), 43, 1,
       Join({{{"content_type", "3"}, {"duration", "0"}}, Media("/Video/", "42.mp4", "media_backup", "media_path"),
             Media("/Video/", "42_tmp.mp4", "other_media_backup", "other_media_path"),
             Media("/Video/", "42_tmp.video_thum", "other_thumb_backup", "other_thumb_path"),
             Media("/Video/", "42.video_thum", "thumb_backup", "thumb_path")})},
      {"voice of 1500 ms", voice + "1500\"/></msg>", 34, 1,
       Join({{{"content_type", "2"}, {"duration", "1"}}, Media("/Audio/", "42.aud", "media_backup", "media_path")})},
      {"voice of 1501 ms", voice + "1501\"/></msg>", 34, 1,
       Join({{{"content_type", "2"}, {"duration", "2"}}, Media("/Audio/", "42.aud", "media_backup", "media_path")})},
      {"voice of 499 ms", voice + "499\"/></msg>", 34, 1,
       Join({{{"content_type", "2"}, {"duration", "0"}}, Media("/Audio/", "42.aud", "media_backup", "media_path")})},
      {"location", Msg("<location x=\"39.9\" y=\"116.4\" scale=\"16\" label=\"Beijing West\" poiname=\"p\"/>"), 48, 0,
       {{"location_info", "Beijing West"}, {"content_type", "7"}}},
      {"payment with a sub-type",
       Pay("<paysubtype>3</paysubtype><feedesc><![CDATA[¥8.88]]></feedesc><pay_memo><![CDATA[lunch]]></pay_memo>"),
       49, 1, {{"money", "¥8.88"}, {"text", "lunch"}, {"content_type", "12"}}},
      {"payment received", Pay("<receivertitle>Red packet</receivertitle><receiverdes>Open it</receiverdes>"
                               "<sendertitle>Sent</sendertitle><senderdes>Waiting</senderdes>"),
       49, 1, {{"title", "Red packet"}, {"text", "Open it"}, {"content_type", "11"}}},
      {"payment sent", Pay("<receivertitle>Red packet</receivertitle><receiverdes>Open it</receiverdes>"
                           "<sendertitle>Sent</sendertitle><senderdes>Waiting</senderdes>"),
       49, 0, {{"title", "Sent"}, {"text", "Waiting"}, {"content_type", "11"}}},
      {"payment without texts", Pay(""), 49, 0, {{"title", ""}, {"text", ""}, {"content_type", "11"}}},
      {"card item", Msg("<appmsg><carditem><from_username>x</from_username></carditem><type>16</type></appmsg>"), 49,
       1, {{"content_type", "16"}}},
      {"file", Msg("<appmsg><title>report.final.pdf</title><des>1.2 MB</des><type>6</type></appmsg>"), 49, 1,
       Join({{{"content_type", "4"}, {"title", "report.final.pdf"}, {"file_size", "1.2 MB"}, {"media_type", "4"}},
             Media("/OpenData/", "42.pdf", "media_backup", "media_path")})},
      {"file without a dot", Msg("<appmsg><title>README</title><des>3 KB</des><type>6</type></appmsg>"), 49, 1,
       Join({{{"content_type", "4"}, {"title", "README"}, {"file_size", "3 KB"}, {"media_type", "-1"}},
             Media("/OpenData/", "42.dat", "media_backup", "media_path")})},
      {"link", Msg("<appmsg><title>News</title><des>Today</des><type>5</type><url>http://x/y</url></appmsg>"), 49, 1,
       {{"content_type", "19"}, {"title", "News"}, {"sub_title", "Today"}}},
      {"app message of another type", Msg("<appmsg><title>Mini</title><type>33</type></appmsg>"), 49, 1, {}},
      {"emoji", Msg("<emoji fromusername=\"a\" md5=\"m\" len=\"1\"/>"), 47, 1, {{"content_type", "17"}}},
      {"contact card", Msg("", " username=\"wxid_card\" nickname=\"Card\" fullpy=\"card\""), 42, 1,
       {{"contact_name", "card"}, {"content_type", "8"}}},
      {"system message", SysMsg("$names$ joined", Members("names", {"A", "B"})), 10002, 1,
       {{"content_type", "13"}, {"text", "A;B; joined"}}},
      {"recall with others and revoke",
       SysMsg("$username$ recalled $others$. $revoke$",
              Members("username", {"Ann"}) +
                  "<link name=\"others\" type=\"link_plain\"><plain><![CDATA[a message]]></plain></link>"
                  "<link name=\"revoke\" type=\"link_revoke\"><title><![CDATA[Re-edit]]></title></link>"),
       10002, 1, {{"content_type", "13"}, {"text", "Ann; recalled a message;. Re-edit;"}}},
      {"unknown, empty and unclosed keys", SysMsg("$who$ said $$ 5 $rest", Members("names", {"A"})), 10002, 1,
       {{"content_type", "13"}, {"text", " said  5 "}}},
      {"the first link of a name stays", SysMsg("$n$!", Members("n", {"First"}) + Members("n", {"Second"})), 10002,
       1, {{"content_type", "13"}, {"text", "First;!"}}},
      {"system message without a template", "<sysmsg type=\"revokemsg\"><revokemsg/></sysmsg>", 10002, 1,
       {{"content_type", "13"}, {"text", ""}}},
      {"call invitation", Call("1", "35"), 50, 1, {{"duration", "35"}, {"content_type", "9"}}},
      {"other call record", Call("0", "61"), 50, 0, {{"duration", "61"}, {"content_type", "10"}}},
      {"call info alone", Call(nullptr, "7"), 50, 0, {{"duration", "7"}, {"content_type", "10"}}},
      {"invitation alone", Call("1", nullptr), 50, 0, {{"duration", ""}, {"content_type", "9"}}},
  };
  WeChatPayloadContext context;
  context.userMd5 = "U";
  context.chatHash = "H";
  context.backupDir = "/b";
  context.mesLocalId = "42";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context.type = c.type;
    context.des = c.des;
    WeChatPairs pairs{{"first", "kept"}};
    ASSERT_EQ(0, DecodeWeChatPayload(c.payload, context, pairs));
    EXPECT_EQ(Join({{{"first", "kept"}}, c.pairs}), pairs);
  }
}

}  // namespace
