/*
 * Converts Json::Value trees to text and back, turns row records into JSON members and adds a few
 * string helpers. Writing goes through the AppendJsonText calls, reading through the one
 * configuration in NewJsonReader, which ParseStringToJson uses. SerializeJsonToString reports
 * failure through null outputs, ParseStringToJson through its return code.
 */
#include "common/JsonText.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "DeviceSalvage.h"
#include "common/Base64.h"
#include "common/JsonTextWriter.h"
#include "common/NestingLimit.h"

#ifndef BRINDLE_DUMP_FOLDER
#define BRINDLE_DUMP_FOLDER "/tmp/"
#endif

std::string JsonToString(const Json::Value& value) {
  std::string text;
  AppendJsonText(value, text);
  return text;
}

// Taking `value` by copy leaves the caller's tree untouched while AppendJsonTextReleasing works on
// this one.
void SerializeJsonToString(Json::Value value, char** buffer, int* length) {
  if (buffer == nullptr || length == nullptr) return;
  *buffer = nullptr;
  *length = 0;
  try {
    JsonTextBuffer text;
    AppendJsonTextReleasing(value, text);
    const size_t size = text.size();
    // *length could not say it: no buffer rather than a wrong length.
    if (size > static_cast<size_t>(INT_MAX)) {
      Log(3, "SerializeJsonToString: %zu bytes are too long for an int length\n", size);
      return;
    }
    // Exactly the text's length: the older calls' receivers rely on it.
    char* raw = text.release();
    // Asks for at least one byte, as realloc to zero may free the block and return null. When
    // realloc fails the old block still belongs to this function, hence the free below.
    char* out = static_cast<char*>(std::realloc(raw, size > 0 ? size : 1));
    if (out == nullptr) {
      std::free(raw);
      return;
    }
    *buffer = out;
    *length = static_cast<int>(size);
  } catch (const std::bad_alloc&) {
  }
}

std::unique_ptr<Json::CharReader> NewJsonReader() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // The reader recurses once per level.
  builder["stackLimit"] = kMaxNestingDepth;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

int ParseStringToJson(const char* text, int length, Json::Value& out) {
  if (text == nullptr || length < 0) return 10;
  if (std::memchr(text, '\0', static_cast<size_t>(length)) != nullptr) return 10;
  try {
    std::unique_ptr<Json::CharReader> reader = NewJsonReader();
    std::string errors;
    if (reader->parse(text, text + length, &out, &errors)) return 0;
    Log(3, "%s\n", errors.c_str());
  } catch (const std::exception& e) {
    // Nesting past the limit makes the reader throw instead of reporting.
    Log(3, "%s\n", e.what());
  }
  return 8;
}

void TableColumnInfoToJson(const TableColumnInfo& row, Json::Value& out) {
  // Without this return an empty row would turn a null `out` into an empty object.
  if (row.integers.empty() && row.reals.empty() && row.texts.empty() && row.blobs.empty()) return;
  if (!out.isObject()) out = Json::Value(Json::objectValue);
  for (const auto& kv : row.integers) out[kv.first] = Json::Value(static_cast<Json::Int64>(kv.second));
  for (const auto& kv : row.reals) out[kv.first] = Json::Value(kv.second);
  for (const auto& kv : row.texts) out[kv.first] = Json::Value(kv.second);
  for (const auto& kv : row.blobs) {
    out[kv.first] = Json::Value(
        base64_encode(kv.second.data(), static_cast<unsigned int>(kv.second.size())));
  }
}

std::string GetProgressString(int current, int total) {
  Json::Value progress(Json::objectValue);
  progress["current"] = current;
  progress["total"] = total;
  return JsonToString(progress);
}

std::string StringPrintf(const char* format, ...) {
  if (format == nullptr) return std::string();
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf, which only measures, uses up `args`; the second pass needs a list of its
  // own.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (needed >= 0) {
    // One byte more for the NUL: for "%d" with 123, needed is 3 and the buffer 4. The assignment
    // from a char pointer stops at the first NUL, so a %c given 0 cuts the result there.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    if (std::vsnprintf(buffer.data(), buffer.size(), format, copy) >= 0) out = buffer.data();
  }
  va_end(copy);
  return out;
}

std::string CombineOneToString(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

void SaveBuf(const std::string& name, const void* bytes, int count) {
  const std::string path = std::string(BRINDLE_DUMP_FOLDER) + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  // With null bytes or a count of zero or less the file is still left behind empty, since "wb" has
  // already created or truncated it.
  if (bytes != nullptr && count > 0) std::fwrite(bytes, 1, static_cast<size_t>(count), file);
  std::fclose(file);
}
