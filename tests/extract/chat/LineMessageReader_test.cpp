/*
 * Runs LineSendDate and SearchLineMessageDataExtend on small inputs and checks the dates and rows
 * they give. The store tests build a temporary SQLite store from SQL text, read chat 1 into a
 * vector of TableColumnInfo and look values up by key. In those lookups -1 and "<absent>" stand
 * for a key the row does not have, which tells a left-out column from a stored 0 or an empty text.
 */
#include "extract/chat/LineMessageReader.h"

#include <gtest/gtest.h>

#include "extract/chat/LineStoreFixture.h"
#include "kit/TestKit.h"

namespace {

class LineMessageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected dates are fixed UTC texts, so the zone is pinned before a test formats one.
    kit::PinTimeZoneUtc();
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory.store(true);
  }
  kit::GlobalsGuard globals_;
};

TEST_F(LineMessageReaderTest, SendDatesFromTheStampsTheStoreWrites) {
  struct Case {
    const char* what;
    const char* stamp;
    const char* date;
  };
  // Dates read month-day-year: 86400 is exactly one day, giving 01-02-1970. The second stamp is 61
  // seconds past 1609459200, hence 00:01:01, and the first drops 123 to land on 1609459200 itself.
  const Case cases[] = {
      {"13 digits: milliseconds lose their last three", "1609459200123", "01-01-2021 00:00:00"},
      {"10 digits: seconds", "1609459261", "01-01-2021 00:01:01"},
      {"fewer digits: all of them", "86400", "01-02-1970 00:00:00"},
      // 4618672894 - 3009213694 = 1609459200
      {"19 digits: digits 7 to 16 less the offset", "1234564618672894789", "01-01-2021 00:00:00"},
      {"no integer stamp: second 0", "", "01-01-1970 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.date, LineSendDate(c.stamp));
  }
}

TEST_F(LineMessageReaderTest, FilesEachRowWithItsSenderDateAndStatus) {
  // Only ZMESSAGE is emptied; the fixture's users stay, so senders 1 and 2 still resolve to Ada
  // and Ben. Row 4 belongs to chat 2, which is why a read of chat 1 files three rows.
  kit::TempStore store(linefixture::Store() + R"sql(
    DELETE FROM ZMESSAGE;
    INSERT INTO ZMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCHAT, ZSENDER, ZID, ZTEXT, ZCONTENTTYPE, ZTIMESTAMP, ZSENDSTATUS,
      ZREADCOUNT, ZLATITUDE, ZMESSAGETYPE, ZTHUMBNAIL) VALUES
      (1, 9, 4, 1, 1, '100', 'hello', 0, 1609459200000, 3, 1, NULL, 'normal', X'FFD8'),
      (2, 9, 4, 1, NULL, NULL, 'sent', 0, 1234564618672894789, 2, NULL, NULL, NULL, NULL),
      (3, 9, 4, 1, 2, '102', 'voice', 3, NULL, NULL, NULL, 12.9, NULL, NULL),
      (4, 9, 4, 2, 1, '103', 'other chat', 0, 0, 0, NULL, NULL, NULL, NULL);
  )sql");
  ASSERT_EQ("", store.error());
  std::vector<TableColumnInfo> out;
  ASSERT_EQ(0, SearchLineMessageDataExtend(store.db(), nullptr, "1", "P_uacc", "u_ada", false, "/b", out));
  ASSERT_EQ(3u, out.size());

  const TableColumnInfo& hello = out[0];
  EXPECT_EQ(0, kit::RowInteger(hello, "type"));  // content 0 with a ZID
  EXPECT_EQ("01-01-2021 00:00:00", kit::RowText(hello, "send_date"));
  EXPECT_EQ(1609459200000LL, kit::RowInteger(hello, "ZTIMESTAMP"));
  EXPECT_EQ(0, hello.integers.count("send_date"));
  EXPECT_EQ(0, kit::RowInteger(hello, "is_from_me"));
  EXPECT_EQ(1, kit::RowInteger(hello, "ZSENDER"));
  EXPECT_EQ(0, kit::RowInteger(hello, "send_status"));  // 3 is not "sent"
  EXPECT_EQ("Ada Lovelace", kit::RowText(hello, "contact_name"));
  EXPECT_EQ("Ada", kit::RowText(hello, "from_id"));
  EXPECT_EQ("u_ada", kit::RowText(hello, "ZMID"));
  EXPECT_EQ("normal", kit::RowText(hello, "ZMESSAGETYPE"));
  EXPECT_EQ(1, kit::RowInteger(hello, "ZREADCOUNT"));
  EXPECT_EQ((std::vector<unsigned char>{0xFF, 0xD8}), hello.blobs.at("ZTHUMBNAIL"));
  EXPECT_EQ(9, kit::RowInteger(hello, "msg_ent"));
  EXPECT_EQ(-1, kit::RowInteger(hello, "msg_opt"));  // the last column is never filed
  for (const char* key : {"media_path", "backup_media", "thumb_path", "backup_thumb"}) {
    // A message without media still has these four keys, with empty text; a missing key would read
    // as "<absent>".
    EXPECT_EQ("", kit::RowText(hello, key));
  }

  // The account's own message: no sender, so is_from_me 1 and no ZSENDER.
  const TableColumnInfo& sent = out[1];
  EXPECT_EQ(1, kit::RowInteger(sent, "is_from_me"));
  EXPECT_EQ(-1, kit::RowInteger(sent, "ZSENDER"));
  EXPECT_EQ("<absent>", kit::RowText(sent, "contact_name"));
  EXPECT_EQ(1, kit::RowInteger(sent, "send_status"));
  EXPECT_EQ("01-01-2021 00:00:00", kit::RowText(sent, "send_date"));
  EXPECT_EQ(13, kit::RowInteger(sent, "type"));  // content 0 without a ZID

  // A voice message: its length in ZLATITUDE. A NULL stamp is second 0.
  const TableColumnInfo& voice = out[2];
  EXPECT_EQ(2, kit::RowInteger(voice, "type"));
  // The stored 12.9 loses its fraction rather than rounding to 13, and the result is text.
  EXPECT_EQ("12", kit::RowText(voice, "duration"));
  EXPECT_EQ("01-01-1970 00:00:00", kit::RowText(voice, "send_date"));
  // A NULL status leaves the key out, unlike the stored 3 above, which files 0.
  EXPECT_EQ(-1, kit::RowInteger(voice, "send_status"));
  EXPECT_EQ("Ben", kit::RowText(voice, "from_id"));
}

TEST_F(LineMessageReaderTest, HandsTheMetadataColumnToTheKinds) {
  kit::TempStore store(linefixture::Store() + "DELETE FROM ZMESSAGE;"
                       "INSERT INTO ZMESSAGE (Z_PK, ZCHAT, ZSENDER, ZID, ZCONTENTTYPE, ZCONTENTMETADATA) VALUES "
                       "(1, 1, 1, '300', 14, " +
                       linefixture::BlobLiteral(linefixture::FileArchive("report.pdf", "2048")) + ");");
  ASSERT_EQ("", store.error());
  std::vector<TableColumnInfo> out;
  ASSERT_EQ(0, SearchLineMessageDataExtend(store.db(), nullptr, "1", "P_uacc", "u_ada", false, "/b", out));
  ASSERT_EQ(1u, out.size());
  // Content type 14 becomes type 4, and its text is the archive's file name and size joined by a
  // space.
  EXPECT_EQ(4, kit::RowInteger(out[0], "type"));
  EXPECT_EQ("report.pdf 2048", kit::RowText(out[0], "text"));
  EXPECT_EQ(4, kit::RowInteger(out[0], "media_type"));
  EXPECT_EQ(linefixture::FileArchive("report.pdf", "2048"),
            std::string(out[0].blobs.at("ZCONTENTMETADATA").begin(), out[0].blobs.at("ZCONTENTMETADATA").end()));
}

TEST_F(LineMessageReaderTest, QueryAndStepFailures) {
  kit::TempStore missing("CREATE TABLE ZUSER (Z_PK INTEGER PRIMARY KEY);");
  std::vector<TableColumnInfo> out;
  // The store has no ZMESSAGE table, so the query cannot even be prepared, which gives 3.
  EXPECT_EQ(3, SearchLineMessageDataExtend(missing.db(), nullptr, "1", "a", "m", false, "/b", out));

  // The second message's text cannot be computed: the step fails there.
  kit::TempStore failing(linefixture::Store() +
                         "ALTER TABLE ZMESSAGE RENAME TO ZMESSAGE_ROWS;"
                         "CREATE VIEW ZMESSAGE AS SELECT Z_PK, Z_ENT, Z_OPT, ZCHAT, ZSENDER, ZID, "
                         "CASE WHEN Z_PK = 2 THEN abs(-9223372036854775807 - Z_PK / Z_PK) ELSE ZTEXT END AS ZTEXT, "
                         "ZCONTENTTYPE, ZTIMESTAMP, ZSENDSTATUS, ZCONTENTMETADATA, ZREADCOUNT, ZLATITUDE, "
                         "ZLONGITUDE, ZMESSAGETYPE, ZTHUMBNAIL FROM ZMESSAGE_ROWS;");
  ASSERT_EQ("", failing.error());
  // For row 2 the argument of abs is -9223372036854775807 - 1, the lowest 64-bit integer, whose
  // absolute value does not fit, so SQLite raises an error in the middle of the read. That gives
  // 6, and row 1, already filed, stays in out.
  EXPECT_EQ(6, SearchLineMessageDataExtend(failing.db(), nullptr, "1", "a", "m", false, "/b", out));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("hello", kit::RowText(out[0], "text"));
}

}  // namespace
