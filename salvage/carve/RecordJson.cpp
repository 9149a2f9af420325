/*
 * Writes one deleted record as a single JSON object by appending to one string. DeletedRecordJson
 * lays out the fields and sends each value through AppendValue, which picks the form by the
 * value's kind.
 */
#include "carve/RecordJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "decode/Base64.h"

namespace carve {
namespace {

void AppendString(const std::string& s, std::string* out) {
  static const char* hex = "0123456789abcdef";
  out->push_back('"');
  // The unsigned type matters: bytes from 0x80 up would otherwise be negative, pass the c < 0x20
  // test and index hex out of range. They go out unchanged, so the output is UTF-8 only if s is.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out->append("\\u00");
          out->push_back(hex[c >> 4]);
          out->push_back(hex[c & 15]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// The shortest text that reads back as the same double.
void AppendReal(double d, std::string* out) {
  if (!std::isfinite(d)) {
    out->append("null");  // JSON has no infinities
    return;
  }
  char buf[40];
  // 17 digits always bring a double back; fewer are tried first so that 0.1 does not print as
  // 0.10000000000000001.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s(buf);
  // Keeps a real apart from an integer: 3 becomes 3.0, while 1e+20 stays as it is.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  out->append(s);
}

void AppendValue(const Value& v, std::string* out) {
  switch (v.kind) {
    case Value::kNull:
      out->append("null");
      break;
    case Value::kInteger:
      out->append(std::to_string(v.integer));
      break;
    case Value::kReal:
      AppendReal(v.real, out);
      break;
    case Value::kText:
      AppendString(v.bytes, out);
      break;
    case Value::kBlob:
      // The object wrapper tells a blob from a text that happens to look like base64.
      out->append("{\"base64\": \"");
      out->append(salvage_decode::base64_encode(reinterpret_cast<const unsigned char*>(v.bytes.data()),
                                                  static_cast<unsigned int>(v.bytes.size())));
      out->append("\"}");
      break;
  }
}

}  // namespace

std::string DeletedRecordJson(const DeletedRecord& r) {
  std::string out = "{\"table\": ";
  // A record with no known table gives null, which differs from a table whose name is empty.
  if (r.table) {
    AppendString(*r.table, &out);
  } else {
    out.append("null");
  }
  out.append(", \"rowid\": ");
  out.append(r.rowid ? std::to_string(*r.rowid) : std::string("null"));
  out.append(", \"values\": [");
  for (size_t i = 0; i < r.values.size(); ++i) {
    if (i) out.append(", ");
    AppendValue(r.values[i], &out);
  }
  out.append("], \"source\": \"");
  // Appended without escaping, so the source names must not contain quotes, backslashes or control
  // characters.
  out.append(SourceName(r.source));
  out.push_back('"');
  if (r.partial) out.append(", \"partial\": true");
  out.push_back('}');
  return out;
}

}  // namespace carve
