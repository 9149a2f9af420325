/*
 * Turns a JsonCpp value tree into compact JSON text by appending to a string the caller owns.
 * AppendDocumentText calls itself for array elements and object members, and passes string values
 * and member names to AppendDocumentString, which quotes and escapes them. DocumentItems gathers
 * finished members in one text and puts the commas between them.
 */
#include "search/DocumentText.h"

namespace salvage_search {

void AppendDocumentString(const char* bytes, size_t size, std::string& out) {
  const char* begin = bytes;
  const char* end = bytes + size;
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* plain = begin;  // start of the bytes not yet copied
  for (const char* p = begin; p != end; ++p) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass the test below; as a negative char they
    // would count as control characters.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the run before the escaped byte in one go: for a"b the quote flushes a, adds \" and
    // restarts the run at b.
    out.append(plain, p);
    plain = p + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(plain, end);
  out.push_back('"');
}

std::string& DocumentItems::Next() {
  // The count rises before the member is written, so each call must be followed by exactly one
  // value.
  if (count++ != 0) text.push_back(',');
  return text;
}

void DocumentItems::Append(const Json::Value& item) { AppendDocumentText(item, Next()); }

void AppendDocumentText(const Json::Value& value, std::string& out) {
  switch (value.type()) {
    case Json::nullValue: out.append("null"); return;
    case Json::intValue: out.append(std::to_string(value.asLargestInt())); return;
    case Json::uintValue: out.append(std::to_string(value.asLargestUInt())); return;
    case Json::booleanValue: out.append(value.asBool() ? "true" : "false"); return;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) AppendDocumentString(begin, static_cast<size_t>(end - begin), out);
      return;
    }
    case Json::arrayValue: {
      out.push_back('[');
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i != 0) out.push_back(',');
        AppendDocumentText(value[i], out);
      }
      out.push_back(']');
      return;
    }
    case Json::objectValue: {
      out.push_back('{');
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out.push_back(',');
        first = false;
        const char* end = nullptr;
        // Taking the end pointer keeps names whole that contain a zero byte.
        const char* name = member.memberName(&end);
        AppendDocumentString(name, static_cast<size_t>(end - name), out);
        out.push_back(':');
        AppendDocumentText(*member, out);
      }
      out.push_back('}');
      return;
    }
    default: {
      // Reals in the writer's own digits.
      Json::StreamWriterBuilder builder;
      builder["indentation"] = "";
      builder["emitUTF8"] = true;
      out.append(Json::writeString(builder, value));
      return;
    }
  }
}

}  // namespace salvage_search
