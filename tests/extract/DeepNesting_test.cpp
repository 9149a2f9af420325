// Texts nested far past anything real reach the other parsers of untrusted
// bytes too: WeChat message XML (pugixml, whose parser and the XPath walks
// the decoding uses do not recurse per level) and Notes bodies (a loop over
// length-delimited fields). None may exhaust the worker's stack.
#include <gtest/gtest.h>

#include <string>

#include "extract/chat/WeChatPayload.h"
#include "extract/system/NoteBody.h"
#include "kit/NoteBodyKit.h"

namespace {

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(DeepNesting, WeChatXmlNestedAHundredThousandLevels) {
  const size_t depth = 100000;
  const std::string deep = Repeat("<a>", depth) + "<nickname>Ada</nickname>" + Repeat("</a>", depth);
  const std::string payloads[] = {
      "<msg><appmsg>" + deep + "</appmsg></msg>",
      "<sysmsg type=\"sysmsgtemplate\"><sysmsgtemplate><content_template><template>$names$</template>"
      "<link_list><link name=\"names\"><memberlist>" + deep + "</memberlist></link></link_list>"
      "</content_template></sysmsgtemplate></sysmsg>",
      Repeat("<msg>", depth),  // never closed
  };
  WeChatPayloadContext context;
  context.type = 10002;
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload.substr(0, 60));
    WeChatPairs pairs;
    EXPECT_EQ(0, DecodeWeChatPayload(payload, context, pairs));
    context.type = 49;
    WeChatPairs app;
    EXPECT_EQ(0, DecodeWeChatPayload(payload, context, app));
    context.type = 10002;
  }
}

TEST(DeepNesting, NoteBodyNestedTwentyThousandFields) {
  std::string document = kit::PbLen(2, "text");
  for (int i = 0; i < 20000; ++i) document = kit::PbLen(1, document);
  NoteContentRows rows;
  EXPECT_EQ(0, GetNoteContentFromNoteData(reinterpret_cast<const unsigned char*>(document.data()),
                                          static_cast<int>(document.size()), rows));
  const std::string blob = kit::ZlibCompress(document);
  NoteContentRows fromBlob;
  EXPECT_EQ(0, GetNoteContentFromNoteBlob(reinterpret_cast<const unsigned char*>(blob.data()),
                                          static_cast<int>(blob.size()), fromBlob));
}

}  // namespace
