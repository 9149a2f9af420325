/*
 * Recognises what kind of message a payload is and appends the pairs that describe it, with
 * "content_type" as the kind. Decode parses the payload as XML and branches on the root element: a
 * user message goes through AppendMessage to the media or app-message helpers, a system message
 * has its template filled in, and a call record gives its duration. Whatever does not parse or has
 * no known root is kept as plain text. The helpers only append to the caller's list, so the order
 * of their calls is the order of the pairs.
 */
#include "extract/chat/WeChatPayload.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <pugixml.hpp>
#include <vector>

#include "common/ConfigDatabase.h"
#include "common/ResultCodes.h"
#include "extract/chat/WeChatMediaPaths.h"

namespace {

// System messages (recalls, joins, red-packet notes) come with Type 10000
// and above.
constexpr long long kLastUserType = 9999;

// Type 9999 still gives "0" and type 10000 gives "13", the same kind that Decode gives a "sysmsg"
// element.
void AppendText(const std::string& payload, const WeChatPayloadContext& context, WeChatPairs& pairs) {
  pairs.emplace_back("text", payload);
  pairs.emplace_back("content_type", context.type > kLastUserType ? "13" : "0");
}

// The file is named after the message's local id: "12" with ".pic_thum" gives "12.pic_thum". The
// return code is dropped on purpose of the flow here: a file without a backup path costs its two
// pairs and not the message.
void AppendMedia(const WeChatPayloadContext& context, const char* folder, const std::string& suffix,
                 const char* backupKey, const char* pathKey, WeChatPairs& pairs) {
  GetWeChatMediaItemPathHelp(context.userMd5, folder, context.chatHash, context.mesLocalId + suffix,
                             context.backupDir, nullptr, pairs, backupKey, pathKey);
}

// An attribute read as atoll reads it (0 when absent), as unsigned.
unsigned long long AttributeNumber(const pugi::xml_node& node, const char* name) {
  return static_cast<unsigned long long>(std::atoll(node.attribute(name).value()));
}

// Reads the value of the very first child, so it is "" when that child is an element. A null node
// is harmless in pugixml and gives "" too, which lets callers chain look-ups without checks.
std::string FirstChildValue(const pugi::xml_node& node) { return node.first_child().value(); }

std::string ChildText(const pugi::xml_node& node, const char* child) { return node.child(child).text().get(); }

// Image, video or voice: the element's media files and, for video and
// voice, the duration in seconds.
void AppendRecording(const pugi::xml_node& msg, const WeChatPayloadContext& context, WeChatPairs& pairs) {
  // Called only when one of the three elements is present, so the last branch can take "voicemsg"
  // for granted. With several present, the image wins over the video and the video over the voice.
  if (msg.child("img")) {
    pairs.emplace_back("content_type", "1");
    AppendMedia(context, "/Img/", ".pic", "media_backup", "media_path", pairs);
    AppendMedia(context, "/Img/", ".pic_thum", "thumb_backup", "thumb_path", pairs);
  } else if (const pugi::xml_node video = msg.child("videomsg")) {
    pairs.emplace_back("content_type", "3");
    pairs.emplace_back("duration", std::to_string(AttributeNumber(video, "playlength")));
    AppendMedia(context, "/Video/", ".mp4", "media_backup", "media_path", pairs);
    AppendMedia(context, "/Video/", "_tmp.mp4", "other_media_backup", "other_media_path", pairs);
    AppendMedia(context, "/Video/", "_tmp.video_thum", "other_thumb_backup", "other_thumb_path", pairs);
    AppendMedia(context, "/Video/", ".video_thum", "thumb_backup", "thumb_path", pairs);
  } else {
    // voicelength is in milliseconds; rounded to seconds, half down.
    const unsigned long long ms = AttributeNumber(msg.child("voicemsg"), "voicelength");
    // 2500 ms gives 2 and 2501 ms gives 3; a voice message of 500 ms or less comes out as 0.
    const unsigned long long seconds = ms / 1000 + (ms % 1000 > 500 ? 1 : 0);
    pairs.emplace_back("content_type", "2");
    pairs.emplace_back("duration", std::to_string(seconds));
    AppendMedia(context, "/Audio/", ".aud", "media_backup", "media_path", pairs);
  }
}

void AppendAppMessage(const pugi::xml_node& appmsg, const WeChatPayloadContext& context, WeChatPairs& pairs) {
  if (const pugi::xml_node pay = appmsg.child("wcpayinfo")) {
    // The presence of "paysubtype" alone decides between the two payment kinds; its value is not
    // read.
    if (pay.child("paysubtype")) {
      pairs.emplace_back("money", FirstChildValue(pay.child("feedesc")));
      pairs.emplace_back("text", FirstChildValue(pay.child("pay_memo")));
      pairs.emplace_back("content_type", "12");
    } else {
      // A payment carries separate wording for each side, so the text is taken from the side this
      // account was on.
      const bool received = context.des != 0;
      pairs.emplace_back("title", FirstChildValue(pay.child(received ? "receivertitle" : "sendertitle")));
      pairs.emplace_back("text", FirstChildValue(pay.child(received ? "receiverdes" : "senderdes")));
      pairs.emplace_back("content_type", "11");
    }
    return;
  }
  if (appmsg.child("carditem")) {
    pairs.emplace_back("content_type", "16");
    return;
  }
  const std::string type = ChildText(appmsg, "type");
  if (type == "6") {
    const std::string title = ChildText(appmsg, "title");
    const size_t dot = title.rfind('.');
    // The suffix keeps its dot and starts at the last one: "a.tar.gz" gives ".gz". It serves both
    // to classify the file and to build its stored name, so a title without a dot is looked for as
    // ".dat".
    const std::string suffix = dot == std::string::npos ? ".dat" : title.substr(dot);
    const int kind = GetBackupFileType(suffix, kMatchFileSuffix);
    pairs.emplace_back("content_type", "4");
    pairs.emplace_back("title", title);
    pairs.emplace_back("file_size", ChildText(appmsg, "des"));
    // Kinds outside 1 to 4 are written as -1, so readers of the document see one value for an
    // unclassified file.
    pairs.emplace_back("media_type", std::to_string(kind >= 1 && kind <= 4 ? kind : -1));
    AppendMedia(context, "/OpenData/", suffix, "media_backup", "media_path", pairs);
  } else if (type == "5") {
    pairs.emplace_back("content_type", "19");
    pairs.emplace_back("title", ChildText(appmsg, "title"));
    pairs.emplace_back("sub_title", ChildText(appmsg, "des"));
  }
  // Any other app message (mini programs, music, quotes...) carries no kind.
}

void AppendMessage(const pugi::xml_node& msg, const WeChatPayloadContext& context, WeChatPairs& pairs) {
  // The order of the tests matters when a message holds several of these elements, since the first
  // match decides the kind alone.
  if (msg.child("img") || msg.child("videomsg") || msg.child("voicemsg")) {
    AppendRecording(msg, context, pairs);
  } else if (const pugi::xml_node location = msg.child("location")) {
    pairs.emplace_back("location_info", location.attribute("label").value());
    pairs.emplace_back("content_type", "7");
  } else if (const pugi::xml_node appmsg = msg.child("appmsg")) {
    AppendAppMessage(appmsg, context, pairs);
  } else if (msg.child("emoji")) {
    pairs.emplace_back("content_type", "17");
  } else {
    // The fallback for a message with none of the elements above: the name is an attribute of
    // "msg" itself and comes out "" when absent.
    pairs.emplace_back("contact_name", msg.attribute("fullpy").value());
    pairs.emplace_back("content_type", "8");
  }
}

// The values a template key stands for, from one link of the link list.
std::vector<std::string> LinkValues(const pugi::xml_node& link, const std::string& name) {
  std::vector<std::string> values;
  // The link's name decides where its values lie: "others" reads the "plain" children, "revoke"
  // the "title" children, and other names collect the nicknames below "memberlist".
  if (name == "others" || name == "revoke") {
    for (const pugi::xml_node& child : link.children(name == "others" ? "plain" : "title")) {
      values.push_back(FirstChildValue(child));
    }
    return values;
  }
  // Static, so the XPath expression is compiled once and reused; the path is relative to the link
  // it is evaluated on.
  static const pugi::xpath_query kNicknames("memberlist//nickname");
  for (const pugi::xpath_node& nickname : link.select_nodes(kNicknames)) {
    values.push_back(FirstChildValue(nickname.node()));
  }
  return values;
}

// The template of a system message with each $key$ replaced by the values
// of the link of that name, each followed by ";". Unknown and empty keys
// write nothing; an unclosed "$" drops the rest.
std::string FillTemplate(const pugi::xml_node& sysmsg) {
  static const pugi::xpath_query kTemplate("sysmsgtemplate/content_template/template");
  static const pugi::xpath_query kLinks("sysmsgtemplate/content_template/link_list/link");
  // Without a template the node is null and the text "", so the function returns "".
  const std::string text = FirstChildValue(sysmsg.select_node(kTemplate).node());
  std::map<std::string, std::vector<std::string>> links;
  for (const pugi::xpath_node& found : sysmsg.select_nodes(kLinks)) {
    const pugi::xml_node link = found.node();
    // The key is the value of the link's first attribute, whatever that attribute is called, so
    // the attribute order in the XML counts.
    const std::string name = link.first_attribute().value();
    // Of two links with the same name the first one stands, and the values of the second are not
    // even read.
    if (links.count(name) == 0) links.emplace(name, LinkValues(link, name));
  }

  std::string out;
  std::string key;
  bool inKey = false;
  // A "$" switches between copying text and collecting a key. With "a" standing for Ann and "b"
  // for Bob and Cid, "$a$ added $b$" becomes "Ann; added Bob;Cid;".
  for (char c : text) {
    if (c != '$') {
      (inKey ? key : out) += c;
      continue;
    }
    if (!inKey) {
      inKey = true;
      key.clear();
      continue;
    }
    inKey = false;
    // An empty key ("$$") is sent straight to end(), so it writes nothing even if a link has an
    // empty name.
    auto values = key.empty() ? links.end() : links.find(key);
    if (values == links.end()) continue;
    for (const std::string& value : values->second) out += value + ";";
  }
  return out;
}

int Decode(const std::string& payload, const WeChatPayloadContext& context, WeChatPairs& pairs) {
  pugi::xml_document doc;
  // Plain text such as "hello" has no element, which pugixml reports as a failed load, so ordinary
  // messages leave here along with broken markup.
  if (!doc.load_string(payload.c_str())) {
    AppendText(payload, context, pairs);
    return kResultOk;
  }
  if (const pugi::xml_node msg = doc.child("msg")) {
    AppendMessage(msg, context, pairs);
  } else if (const pugi::xml_node sysmsg = doc.child("sysmsg")) {
    pairs.emplace_back("content_type", "13");
    pairs.emplace_back("text", FillTemplate(sysmsg));
  } else if (doc.child("voipinvitemsg") || doc.child("voiplocalinfo")) {
    // A call record: the invitation and the local call info stand side by side.
    pairs.emplace_back("duration", FirstChildValue(doc.first_element_by_path("voiplocalinfo/duration")));
    // Invite type "1" gives kind "9"; other values give "10", as does a record with only the local
    // call info, where the type reads as "".
    pairs.emplace_back("content_type", ChildText(doc.child("voipinvitemsg"), "invitetype") == "1" ? "9" : "10");
  } else {
    // Text that happens to be well-formed ("hello <b>x</b>") is still text.
    AppendText(payload, context, pairs);
  }
  return kResultOk;
}

}  // namespace

// Pairs appended before an exception stay in the list, so on a non-zero code the caller has to
// discard it, as the message reader does.
int DecodeWeChatPayload(const std::string& payload, const WeChatPayloadContext& context, WeChatPairs& pairs) {
  try {
    return Decode(payload, context, pairs);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}
