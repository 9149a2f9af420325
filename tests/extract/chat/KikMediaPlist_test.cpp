/*
 * Runs small property lists through ParseKikMediaPlist and checks what it adds to a JSON item:
 * data_type and data_suffix follow from the app id, data and data_size from the image list.
 * Attachment and Entry build the XML, and the fixture writes it to a temporary file and parses it
 * into an item that already holds "plist_id". The result is 0 when the image value is an array,
 * even an empty one, and 7 in the cases where the list cannot be used.
 */
#include "extract/chat/KikMediaPlist.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

// An attachment list with `appId` (none when null) and the `image` body.
std::string Attachment(const char* appId, const std::string& image) {
  std::string body = "<dict>";
  if (appId) body += std::string("<key>app-id</key><string>") + appId + "</string>";
  body += image + "</dict>";
  return kit::PlistXml(body);
}

// One dictionary of the image array. A null argument leaves its key out, and `data` is put in as
// it stands, so it must already be base64 text.
std::string Entry(const char* name, const char* data) {
  std::string entry = "<dict>";
  if (name) entry += std::string("<key>name</key><string>") + name + "</string>";
  if (data) entry += std::string("<key>value</key><data>") + data + "</data>";
  return entry + "</dict>";
}

class KikMediaPlistTest : public ::testing::Test {
 protected:
  // Writes `text` as the attachment file and parses it into an item that
  // already holds the driver's "plist_id".
  int Parse(const std::string& text, Json::Value& item) {
    const std::string path = dir_.Path("attachment");
    EXPECT_TRUE(kit::WriteFile(path, text));
    // A fresh object for each call, so keys from an earlier Parse into the same item cannot reach
    // the later checks.
    item = Json::Value(Json::objectValue);
    item["plist_id"] = "abc";
    return ParseKikMediaPlist(path.c_str(), item);
  }
  kit::TempDir dir_;
};

TEST_F(KikMediaPlistTest, KindAndSuffixFromTheAppId) {
  const struct {
    const char* appId;
    int dataType;
    const char* suffix;
  } cases[] = {
      {"com.kik.ext.video-camera", 3, ".mov"},  // video wins over camera
      {"com.kik.ext.GIF", 1, ".mov"},
      {"com.kik.ext.gallery", 1, ".jpg"},
      {"com.kik.ext.Camera", 1, ".jpg"},
      {"com.kik.ext.stickers", 1, ".png"},
      {"com.example.cards", -1, ""},
      {nullptr, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appId ? c.appId : "no app id");
    Json::Value item;
    ASSERT_EQ(0, Parse(Attachment(c.appId, "<key>image</key><array/>"), item));
    EXPECT_EQ(c.dataType, item["data_type"].asInt());
    EXPECT_EQ(c.suffix, item["data_suffix"].asString());
    EXPECT_EQ("abc", item["plist_id"].asString());
    EXPECT_FALSE(item.isMember("data"));
  }
}

// The names "png-preview" and "preview" both count, so the name is not compared with one fixed
// word. A preview without a value still writes "data" as "" and "data_size" as 0, while a list
// without a preview writes neither key.
TEST_F(KikMediaPlistTest, PreviewFromTheImageList) {
  const struct {
    const char* what;
    std::string image;
    const char* data;  // null: no "data" key
  } cases[] = {
      {"a preview after a thumbnail",
       "<array>" + Entry("thumbnail", "dGh1bWI=") + Entry("png-preview", "iVBORw==") + "</array>", "iVBORw=="},
      {"the first preview counts", "<array>" + Entry("preview", "AAEC") + Entry("preview", "dGh1bWI=") + "</array>",
       "AAEC"},
      {"entries that are no dictionary or have no name are passed over",
       "<array><string>preview</string>" + Entry(nullptr, "dGh1bWI=") + Entry("preview", "AAEC") + "</array>",
       "AAEC"},
      {"a preview without value", "<array>" + Entry("preview", nullptr) + "</array>", ""},
      {"no preview", "<array>" + Entry("icon", "AAEC") + "</array>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value item;
    ASSERT_EQ(0, Parse(Attachment("com.kik.ext.gallery", "<key>image</key>" + c.image), item));
    if (!c.data) {
      EXPECT_FALSE(item.isMember("data"));
      EXPECT_FALSE(item.isMember("data_size"));
      continue;
    }
    EXPECT_EQ(c.data, item["data"].asString());
    // The size counts base64 characters, not decoded bytes: "iVBORw==" gives 8.
    EXPECT_EQ(std::string(c.data).size(), item["data_size"].asUInt());
  }
}

TEST_F(KikMediaPlistTest, ThreeBytesGiveFourCharacters) {
  Json::Value item;
  const std::string xml = Attachment("camera", "<key>image</key><array>" + Entry("preview", "AAEC") + "</array>");
  ASSERT_EQ(0, Parse(kit::XmlPlistToBinary(xml), item));  // as the phone stores it
  EXPECT_EQ("AAEC", item["data"].asString());
  EXPECT_EQ(4, item["data_size"].asInt());
}

TEST_F(KikMediaPlistTest, UnusableLists) {
  Json::Value item;
  // The app id is evaluated even though the image value is unusable, so the item is partly filled
  // although the call returns 7.
  EXPECT_EQ(7, Parse(Attachment("com.kik.ext.video", "<key>image</key><string>x</string>"), item));
  EXPECT_EQ(3, item["data_type"].asInt());  // the kind is known all the same
  EXPECT_FALSE(item.isMember("data"));

  EXPECT_EQ(7, Parse(Attachment("com.kik.ext.video", ""), item));
  EXPECT_EQ(7, Parse("not a property list", item));
  // A file that does not parse, or whose root is an array, adds no key at all; only the one set by
  // the fixture is left.
  EXPECT_EQ((std::vector<std::string>{"plist_id"}), item.getMemberNames());
  EXPECT_EQ(7, Parse(kit::PlistXml("<array/>"), item));
  EXPECT_EQ((std::vector<std::string>{"plist_id"}), item.getMemberNames());

  Json::Value untouched(Json::objectValue);
  EXPECT_EQ(7, ParseKikMediaPlist(dir_.Path("missing").c_str(), untouched));
  EXPECT_EQ(7, ParseKikMediaPlist(nullptr, untouched));
  EXPECT_TRUE(untouched.empty());
}

}  // namespace
