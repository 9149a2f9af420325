#include "pipeline/AppMedia.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DealFixture.h"
#include "kit/BackupBuilder.h"

namespace {

const char* const kViberDomain = "AppDomain-com.viber";
const char* const kViberPicture = "Documents/Attachments/p.jpg";
const char* const kWhatsAppDomain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
const char* const kWhatsAppPicture = "Message/Media/1/2/w.jpg";

// A Manifest.db at `path` listing each (domain, relative path) under its
// backup name.
void WriteManifestDb(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string sql = "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);";
  for (const auto& row : rows) {
    sql += "INSERT INTO Files VALUES ('" + DeviceFileName2BackupName(row.first, row.second) + "', '" +
           row.first + "', '" + row.second + "', 1, NULL);";
  }
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, sql));
}

std::vector<std::string> Domains(const std::vector<FileItem>& files) {
  std::vector<std::string> out;
  for (const FileItem& f : files) out.push_back(f.domain);
  return out;
}

class AppMedia : public DealFixture {
 protected:
  // A file as the host hands it over: its backup name, no domain.
  FileItem Picture(const std::string& domain, const std::string& rel) {
    FileItem f = Store(domain, rel);
    f.domain.clear();
    return f;
  }
  std::string Manifest() {
    const std::string path = dir_.Path("Manifest.db");
    WriteManifestDb(path, {{kViberDomain, kViberPicture}, {kWhatsAppDomain, kWhatsAppPicture}});
    return path;
  }
};

TEST_F(AppMedia, DomainsComeFromTheManifestByBackupName) {
  const std::string manifest = Manifest();
  std::vector<FileItem> files = {
      Picture(kViberDomain, kViberPicture),
      Picture("HomeDomain", "Media/not/listed.jpg"),
      FileItem{dir_.Path("kept"), "x.jpg", "AppDomain-kept"},  // has a domain: not looked up
      FileItem{"", "y.jpg", ""},                               // no source path
      FileItem{"noslash", "z.jpg", ""},
  };
  FillMediaDomains(files, manifest, "");
  EXPECT_EQ((std::vector<std::string>{kViberDomain, "", "AppDomain-kept", "", ""}), Domains(files));

  // Without a manifest every file keeps what it had.
  std::vector<FileItem> bare = {Picture(kViberDomain, kViberPicture)};
  FillMediaDomains(bare, "", "");
  EXPECT_EQ((std::vector<std::string>{""}), Domains(bare));
}

TEST_F(AppMedia, ANameIsBoundNotPasted) {
  const std::string path = dir_.Path("Manifest.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, "CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT);"
                                             "INSERT INTO Files VALUES ('it''s', 'AppDomain-quoted', 'q');"));
  std::vector<FileItem> files = {FileItem{"/b/it's", "q.jpg", ""}, FileItem{"/b/' OR '1'='1", "r.jpg", ""}};
  FillMediaDomains(files, path, "");
  EXPECT_EQ((std::vector<std::string>{"AppDomain-quoted", ""}), Domains(files));
}

TEST_F(AppMedia, AManifestMbdbMapKeepsTheFirstRecordOfAName) {
  // "Dom-a" + "-" + "b" and "Dom" + "-" + "a-b" hash alike.
  std::vector<kit::MbdbRecord> records(3);
  records[0].domain = "Dom-a";
  records[0].relativePath = "b";
  records[1].domain = "Dom";
  records[1].relativePath = "a-b";
  records[2].domain = kViberDomain;
  records[2].relativePath = kViberPicture;
  const std::string mbdb = dir_.Path("Manifest.mbdb");
  ASSERT_TRUE(kit::WriteFile(mbdb, kit::MbdbFile(records)));
  std::vector<FileItem> files = {Picture("Dom", "a-b"), Picture(kViberDomain, kViberPicture)};
  FillMediaDomains(files, "", mbdb);
  EXPECT_EQ((std::vector<std::string>{"Dom-a", kViberDomain}), Domains(files));

  std::vector<FileItem> damaged = {Picture(kViberDomain, kViberPicture)};
  ASSERT_TRUE(kit::WriteFile(dir_.Path("bad.mbdb"), "mbdx\x05\x00"));
  FillMediaDomains(damaged, "", dir_.Path("bad.mbdb"));
  EXPECT_EQ((std::vector<std::string>{""}), Domains(damaged));
}

TEST_F(AppMedia, AManifestThatCannotBeReadStillLetsTheFilesBeReported) {
  struct Case {
    const char* what;
    bool folder;  // a folder where the Manifest.db should be: it cannot be opened
    const char* logged;
  };
  const Case cases[] = {
      {"cannot be opened", true, "ERROR CODE : 2, fail to open %s, at line : 150"},
      {"has no Files table", false, "ERROR CODE : 3, fail to open %s, at line : 159"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir place;
    const std::string manifest = place.Path("Manifest.db");
    if (c.folder) {
      ASSERT_TRUE(kit::MakeDirs(manifest));
    } else {
      ASSERT_EQ("", kit::MakeSqliteFromSql(manifest, "CREATE TABLE Other (x);"));
    }
    HostRecorder host;
    log_.Clear();
    deal_->manifest_db_path = manifest;
    MultiThreadMediaFilesType media;
    media.files = {Picture(kViberDomain, kViberPicture), Picture(kWhatsAppDomain, kWhatsAppPicture),
                   FileItem{dir_.Path("k"), "k.jpg", kViberDomain}};
    deal_->ProcessAppMedia(media, kMsgMediaSummary1, nullptr);

    // One failure for the whole call, not one per file.
    std::string line = c.logged;
    line.replace(line.find("%s"), 2, manifest);
    EXPECT_EQ(1u, log_.Count(3, line));
    EXPECT_EQ(1u, log_.Count(3, "fail to open"));
    // The files go on with the domains they had.
    EXPECT_EQ((std::vector<std::string>{"", "", kViberDomain}), Domains(media.files));
    EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgViberMedia, kMsgMediaSummary1}), host.Codes());
    Json::Value summary = ParseJsonOrNull(host.OfCode(kMsgMediaSummary1).at(0).text);
    EXPECT_EQ(3, summary["size"].asInt());
    EXPECT_EQ(3u, summary["media_file"].size());
  }
}

TEST_F(AppMedia, AStopDuringTheReportEndsInAnAppMediaError) {
  KoDealControl stop;
  stop.word = kDealStop;
  deal_control.store(&stop);
  MultiThreadMediaFilesType media;
  media.files = {FileItem{dir_.Path("k"), "k.jpg", kViberDomain}};
  deal_->ProcessAppMedia(media, kMsgMediaSummary2, nullptr);
  const std::vector<HostMessage> got = host_.Messages();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(kMsgMediaSummary2, got[0].code);
  EXPECT_EQ(J(R"({"size": 1})"), J(got[0].text));
  EXPECT_EQ(kMsgError, got[1].code);
  EXPECT_EQ(J(R"({"error_code": 1, "line": 201, "search_type": "app_media"})"), J(got[1].text));
}

// The host hands its own lists: media wait for the manifest, which then
// names their apps.
TEST_F(AppMedia, MediaWaitingForTheManifestGetTheirDomainsFromIt) {
  FileItem viber = Picture(kViberDomain, kViberPicture);
  FileItem whatsapp = Picture(kWhatsAppDomain, kWhatsAppPicture);
  FileItem video = Picture(kViberDomain, "Documents/Attachments/v.mov");
  Deal({viber, whatsapp, video});
  EXPECT_TRUE(host_.Messages().empty());

  const std::string manifest = Manifest();
  Deal(FileItem{manifest, "", ""});
  EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgViberMedia, kMsgWhatsAppMedia, kMsgMediaSummary1,
                                             kMsgMediaSummary3}),
            host_.Codes());
  Json::Value images = J(host_.OfCode(kMsgMediaSummary1).at(0).text);
  ASSERT_EQ(2u, images["media_file"].size());
  EXPECT_EQ(kViberDomain, images["media_file"][0]["type"].asString());
  EXPECT_EQ(kWhatsAppDomain, images["media_file"][1]["type"].asString());
  EXPECT_EQ(viber.src_fullpath, images["media_file"][0]["backup_path"].asString());
  EXPECT_EQ(kViberPicture, images["media_file"][0]["relative_path"].asString());
  // The video's domain was filled but no Viber message names it: its
  // manifest row is missing.
  EXPECT_EQ("", J(host_.OfCode(kMsgMediaSummary3).at(0).text)["media_file"][0]["type"].asString());
  EXPECT_TRUE(deal_->image_files.files.empty());
  EXPECT_TRUE(deal_->video_files.files.empty());
}

// The host lists its manifest first, or a worker deals it before a media
// file of the same list: the files dealt after it go out at once, with
// their domains; the final pass flushes files whose manifest never came.
TEST_F(AppMedia, MediaDealtAfterTheManifestAreReported) {
  const std::string manifest = Manifest();
  Deal(FileItem{manifest, "", ""});
  EXPECT_TRUE(host_.Messages().empty()) << "nothing waited";
  FileItem viber = Picture(kViberDomain, kViberPicture);
  Deal(viber);
  EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgViberMedia, kMsgMediaSummary1}), host_.Codes());
  Json::Value images = J(host_.OfCode(kMsgMediaSummary1).at(0).text);
  ASSERT_EQ(1u, images["media_file"].size());
  EXPECT_EQ(kViberDomain, images["media_file"][0]["type"].asString());
  EXPECT_TRUE(deal_->image_files.files.empty());
}

TEST_F(AppMedia, TheFinalPassFlushesMediaWhoseManifestNeverCame) {
  Deal({Picture(kViberDomain, kViberPicture), Picture(kViberDomain, "Documents/Attachments/v.mov")});
  EXPECT_TRUE(host_.Messages().empty());
  deal_->FinalDeal();
  EXPECT_EQ(1u, host_.OfCode(kMsgMediaSummary1).size());
  EXPECT_EQ(1u, host_.OfCode(kMsgMediaSummary3).size());
  EXPECT_EQ("", J(host_.OfCode(kMsgMediaSummary1).at(0).text)["media_file"][0]["type"].asString());
  EXPECT_TRUE(deal_->image_files.files.empty());
}

// An older backup's host lists its media after the manifest: every file is
// flushed on its own, and all of them are looked up in one reading of the
// Manifest.mbdb, shared by the workers; another manifest is read in its
// turn.
TEST_F(AppMedia, AManifestMbdbIsReadOnceForTheMediaDealtAfterIt) {
  std::vector<kit::MbdbRecord> records(2);
  records[0].domain = kViberDomain;
  records[0].relativePath = kViberPicture;
  records[1].domain = kWhatsAppDomain;
  records[1].relativePath = kWhatsAppPicture;
  const std::string mbdb = dir_.Path("Manifest.mbdb");
  ASSERT_TRUE(kit::WriteFile(mbdb, kit::MbdbFile(records)));
  Deal(FileItem{mbdb, "", ""});
  EXPECT_EQ(0u, log_.Count(1, "media domains: ")) << "no file needed it yet";

  // Workers dealing at once.
  const FileItem viber = Picture(kViberDomain, kViberPicture);
  const FileItem whatsapp = Picture(kWhatsAppDomain, kWhatsAppPicture);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([this, i, &viber, &whatsapp] { Deal(i % 2 ? viber : whatsapp); });
  }
  for (std::thread& worker : workers) worker.join();
  for (int i = 0; i < 3; ++i) Deal(Picture(kViberDomain, kViberPicture));
  Deal(Picture("HomeDomain", "Media/not/listed.jpg"));
  EXPECT_EQ(1u, log_.Count(1, "media domains: 2 records of " + mbdb));
  EXPECT_EQ(5u, host_.OfCode(kMsgViberMedia).size());
  EXPECT_EQ(2u, host_.OfCode(kMsgWhatsAppMedia).size());
  std::vector<std::string> domains;  // of every file in every summary, in order
  for (const HostMessage& summary : host_.OfCode(kMsgMediaSummary1)) {
    const Json::Value doc = J(summary.text);
    for (const Json::Value& file : doc["media_file"]) domains.push_back(file["type"].asString());
  }
  ASSERT_EQ(8u, domains.size());
  EXPECT_EQ(std::vector<std::string>(3, kViberDomain), std::vector<std::string>(domains.begin() + 4, domains.end() - 1));
  EXPECT_EQ("", domains.back());

  // A manifest dealt later is the one the next files are looked up in.
  std::vector<kit::MbdbRecord> other(1);
  other[0].domain = "AppDomain-other";
  other[0].relativePath = kViberPicture;
  const std::string later = dir_.Path("Snapshot/Manifest.mbdb");
  ASSERT_TRUE(kit::WriteFile(later, kit::MbdbFile(other)));
  Deal(FileItem{later, "", ""});
  Deal(Picture("AppDomain-other", kViberPicture));
  Deal(Picture("AppDomain-other", kViberPicture));
  EXPECT_EQ(1u, log_.Count(1, "media domains: 1 records of " + later));
  EXPECT_EQ("AppDomain-other", J(host_.OfCode(kMsgMediaSummary1).back().text)["media_file"][0]["type"].asString());
  EXPECT_EQ(1u, log_.Count(1, "media domains: 2 records of "));
}

}  // namespace
