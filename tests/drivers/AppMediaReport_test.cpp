/*
 * Runs GetAppMediaType on small lists of media files and compares what the host callback receives,
 * by code and by JSON content. A test picks the wanted scan types through Want, makes the call,
 * then reads the recorder built last before it. Files from a known chat app's domain go out one at
 * a time, and a single summary of the files walked follows if its own type is wanted. The driver
 * depends on process-wide state (config folder, wanted set, deal_control word), so each of these
 * must be set before the call it is meant to affect.
 */
#include "drivers/AppMediaReport.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/JsonText.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"

namespace {

// A MediaEntry holds backup path, relative path and domain, in that order. The three samples cover
// a domain with a chat app code, a domain without one, and no domain; the last two can show up
// only in a summary.
const MediaEntry kViber{"/b/aa/viber", "Documents/Attachments/a.jpg", "AppDomain-com.viber"};
const MediaEntry kStranger{"/b/bb/other", "Media/x.jpg", "AppDomain-com.example.unknown"};
const MediaEntry kNoDomain{"/b/cc/nodomain", "y.jpg", ""};

Json::Value Element(const MediaEntry& e) {
  Json::Value element;
  element["backup_path"] = std::get<0>(e);
  element["relative_path"] = std::get<1>(e);
  element["type"] = std::get<2>(e);
  return element;
}

Json::Value Single(const MediaEntry& e) {
  Json::Value doc;
  doc["media_file"].append(Element(e));
  return doc;
}

// The size is passed apart from the list because the two differ after a stop: three files given
// and one walked yields size 3 with one element. With nothing listed, append never runs and the
// media_file key is absent.
Json::Value Summary(size_t size, const std::vector<MediaEntry>& listed) {
  Json::Value doc;
  // JsonCpp equality compares the value's type as well as its number, and a small parsed number
  // comes back signed, so an unsigned size here would not equal the received one.
  doc["size"] = static_cast<int>(size);
  for (const MediaEntry& e : listed) doc["media_file"].append(Element(e));
  return doc;
}

class AppMediaReport : public ::testing::Test {
 protected:
  void SetUp() override {
    s_config_folder = BRINDLE_CONFIG_DIR;  // the shipped domain rows
    deal_control.store(&word_);
  }

  static void Want(std::unordered_set<ScanType> types) {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = std::move(types);
  }

  // What the host received: (code, document).
  std::vector<std::pair<int, Json::Value>> Received() const {
    std::vector<std::pair<int, Json::Value>> out;
    for (const HostMessage& m : host_.Messages()) out.emplace_back(m.code, ParseJsonOrNull(m.text));
    return out;
  }

  // Declared first, so it is constructed before SetUp changes the globals and destroyed after the
  // recorder and the control word.
  kit::GlobalsGuard globals_;
  KoDealControl word_;
  HostRecorder host_;
};

TEST_F(AppMediaReport, ChatAppFilesGoOutOneByOneAndEveryFileInTheSummary) {
  const std::vector<MediaEntry> files = {kViber, kStranger, kNoDomain};
  using Messages = std::vector<std::pair<int, Json::Value>>;
  struct Case {
    const char* what;
    std::unordered_set<ScanType> wanted;
    CallbackTypeExtend kind;
    Messages expected;
  };
  // With everything wanted, the three files give two messages: one for the Viber file, then a
  // summary of size 3 listing all of them. An unwanted message is no error, so even the cases that
  // send nothing return 0.
  const Case cases[] = {
      {"everything wanted", {kScanTypeAll}, kMsgMediaSummary1,
       {{kMsgViberMedia, Single(kViber)}, {kMsgMediaSummary1, Summary(3, files)}}},
      {"only Viber: no summary", {kScanTypeViber}, kMsgMediaSummary1, {{kMsgViberMedia, Single(kViber)}}},
      {"only the image summary", {kScanTypeMediaSummary1}, kMsgMediaSummary1,
       {{kMsgMediaSummary1, Summary(3, files)}}},
      {"another kind's summary is not this one's", {kScanTypeMediaSummary3}, kMsgMediaSummary1, {}},
      {"media without summary", {kScanTypeAll}, kMsgMediaNoSummary, {{kMsgViberMedia, Single(kViber)}}},
      {"nothing wanted", {}, kMsgMediaSummary1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    Want(c.wanted);
    EXPECT_EQ(0, GetAppMediaType(c.kind, files, &HostRecorder::Callback));
    Messages got;
    for (const HostMessage& m : host.Messages()) {
      got.emplace_back(m.code, ParseJsonOrNull(m.text));
      EXPECT_TRUE(m.nul_after);
      EXPECT_EQ(static_cast<int>(m.text.size()), m.length);
    }
    EXPECT_EQ(c.expected, got);
  }
}

TEST_F(AppMediaReport, EachSummaryKindHasItsOwnGate) {
  const struct {
    CallbackTypeExtend kind;
    ScanType gate;
  } kinds[] = {
      {kMsgMediaSummary1, kScanTypeMediaSummary1},
      {kMsgMediaSummary2, kScanTypeMediaSummary2},
      {kMsgMediaSummary3, kScanTypeMediaSummary3},
      {kMsgMediaSummary4, kScanTypeMediaSummary4},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    HostRecorder host;
    Want({k.gate});
    // A file without a domain has no message of its own, so the one code received must be the
    // summary's.
    EXPECT_EQ(0, GetAppMediaType(k.kind, {kNoDomain}, &HostRecorder::Callback));
    EXPECT_EQ((std::vector<CallbackTypeExtend>{k.kind}), host.Codes());
  }
}

TEST_F(AppMediaReport, EveryChatAppHasItsCodeAndGate) {
  const struct {
    const char* domain;
    CallbackTypeExtend code;
    ScanType gate;
  } apps[] = {
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", kMsgWhatsAppMedia, kScanTypeWhatsApp},
      {"AppDomain-jp.naver.line", kMsgLineMedia, kScanTypeLine},
      {"AppDomainGroup-group.com.kik.chat", kMsgKikMediaFile, kScanTypeKik},
      {"AppDomain-com.viber", kMsgViberMedia, kScanTypeViber},
      {"AppDomain-com.tencent.xin", kMsgWeChatMedia, kScanTypeWeChat},
  };
  for (const auto& app : apps) {
    SCOPED_TRACE(app.domain);
    const MediaEntry file{"/b/f", "Documents/f.jpg", app.domain};
    HostRecorder wanted;
    Want({app.gate});
    EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary1, {file}, &HostRecorder::Callback));
    EXPECT_EQ((std::vector<CallbackTypeExtend>{app.code}), wanted.Codes());

    HostRecorder other;
    // Picks a gate that belongs to a different app: WeChat's, or Line's when WeChat itself is
    // under test. The file must then produce nothing, which shows that one app's gate does not
    // open another's.
    Want({app.gate == kScanTypeWeChat ? kScanTypeLine : kScanTypeWeChat});
    EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary1, {file}, &HostRecorder::Callback));
    EXPECT_TRUE(other.Codes().empty());
  }
}

TEST_F(AppMediaReport, AStopEndsTheWalkAndTheSummaryStillGoes) {
  Want({kScanTypeAll});
  // The host stops the package while it is told of the first file.
  host_.SetHandler([this](const HostMessage& m) {
    if (m.code == kMsgViberMedia) word_.word = kDealStop;
  });
  // The second Viber file would send another message if the walk went on. The stop set during the
  // first callback prevents that, so the summary lists one file but still gives the full count of
  // 3.
  const std::vector<MediaEntry> files = {kViber, kViber, kNoDomain};
  EXPECT_EQ(1, GetAppMediaType(kMsgMediaSummary2, files, &HostRecorder::Callback));
  EXPECT_EQ((std::vector<std::pair<int, Json::Value>>{{kMsgViberMedia, Single(kViber)},
                                                      {kMsgMediaSummary2, Summary(3, {kViber})}}),
            Received());
}

TEST_F(AppMediaReport, AnEmptyListSendsTheBareSize) {
  Want({kScanTypeMediaSummary4});
  EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary4, {}, &HostRecorder::Callback));
  const std::vector<HostMessage> got = host_.Messages();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kMsgMediaSummary4, got[0].code);
  EXPECT_EQ(Summary(0, {}), ParseJsonOrNull(got[0].text));
  EXPECT_FALSE(ParseJsonOrNull(got[0].text).isMember("media_file"));
}

TEST_F(AppMediaReport, WithoutTheConfigurationOnlyTheSummaryGoes) {
  kit::TempDir empty;
  // The new folder holds no domain rows, so even the Viber file matches no app and travels only in
  // the summary.
  s_config_folder = empty.path();
  Want({kScanTypeAll});
  EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary1, {kViber}, &HostRecorder::Callback));
  EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgMediaSummary1}), host_.Codes());
  EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary1, {kViber}, nullptr));  // a null callback is skipped
}

// The texts are those JsonCpp's tree gives through JsonToString, byte for
// byte, for every kind of text a backup's paths and domains hold and for
// every shape of list (one file, several, none, cut short by a stop).
TEST_F(AppMediaReport, TheTextsAreWhatTheTreeGives) {
  Want({kScanTypeAll});
  const std::vector<MediaEntry> files = {
      kViber, kStranger, kNoDomain,
      {"", "", "AppDomain-com.viber"},
      {"/b/dd/q\"uote\\", "a\tb\nc\x01\x7f/Zo\xc3\xab \xe5\x86\x99\xf0\x9f\x8e\x89.jpg", "AppDomain-jp.naver.line"},
      {"/b/ee/\xff\xfe", "cut\xc3.jpg", "AppDomainGroup-group.net.whatsapp.WhatsApp.shared"},
  };
  const auto expectTexts = [&](size_t listed, const std::vector<HostMessage>& got) {
    size_t at = 0;
    for (size_t i = 0; i < listed; ++i) {
      // These files have no message of their own, so the message index stays put while the file
      // index moves on. The summary built below still includes them.
      if (std::get<2>(files[i]).empty() || std::get<2>(files[i]) == std::get<2>(kStranger)) continue;
      SCOPED_TRACE(i);
      ASSERT_LT(at, got.size());
      EXPECT_EQ(JsonToString(Single(files[i])), got[at++].text);
    }
    Json::Value summary;
    summary["size"] = static_cast<Json::UInt64>(files.size());
    for (size_t i = 0; i < listed; ++i) summary["media_file"].append(Element(files[i]));
    // Exactly one message, the summary, may follow the single-file ones; for the full list that is
    // four files and then the summary.
    ASSERT_EQ(at + 1, got.size());
    EXPECT_EQ(JsonToString(summary), got[at].text);
  };
  EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary1, files, &HostRecorder::Callback));
  expectTexts(files.size(), host_.Messages());

  HostRecorder stopped;
  stopped.SetHandler([this](const HostMessage& m) {
    if (m.code == kMsgLineMedia) word_.word = kDealStop;
  });
  EXPECT_EQ(1, GetAppMediaType(kMsgMediaSummary1, files, &HostRecorder::Callback));
  // The Line file is the fifth entry, and the stop comes while it is being reported. The sixth is
  // therefore neither sent nor listed, yet the summary's size stays 6.
  expectTexts(5, stopped.Messages());

  // The stop word outlives the call that saw it, so it has to be reset before the empty list can
  // return 0.
  word_.word = kDealRun;
  HostRecorder none;
  EXPECT_EQ(0, GetAppMediaType(kMsgMediaSummary1, {}, &HostRecorder::Callback));
  ASSERT_EQ(1u, none.Messages().size());
  Json::Value bare;
  bare["size"] = static_cast<Json::UInt64>(0);
  EXPECT_EQ(JsonToString(bare), none.Messages()[0].text);
}

}  // namespace
