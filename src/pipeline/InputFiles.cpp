#include "pipeline/InputFiles.h"

#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "DeviceSalvage.h"
#include "common/JsonText.h"

namespace {

// The three members of one element. JsonCpp's own reading gives the rules
// the host relies on: const lookup on null yields null, a null member reads
// as "", a number or boolean as its text, and anything else throws.
FileItem ReadFileElement(const Json::Value& element) {
  FileItem file;
  file.src_fullpath = element["src_fullpath"].asString();
  file.relative_fullpath = element["relative_fullpath"].asString();
  file.domain = element["domain"].asString();
  return file;
}

}  // namespace

bool deserialization_input_files_info(const char* text, int length, PackageFileItem& item) {
  if (text == nullptr || length < 0) return false;
  // Looks at no more than length + 1 bytes: the text must end right there.
  if (strnlen(text, static_cast<size_t>(length) + 1) != static_cast<size_t>(length)) return false;

  try {
    std::unique_ptr<Json::CharReader> reader = NewJsonReader();
    Json::Value root;
    std::string errors;
    bool parsed = reader->parse(text, text + length, &root, &errors);
    if (!parsed || !errors.empty()) {
      Log(3, "%s() json decode failed, %s!", "deserialization_input_files_info", errors.c_str());
      return false;
    }

    const Json::Value& constRoot = root;
    const Json::Value& files = constRoot["files"];
    std::vector<FileItem> read;
    // size() is 0 for null, numbers, texts and booleans; indexing an object
    // with members throws, which fails the document as a whole.
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) read.push_back(ReadFileElement(files[i]));

    item.files.insert(item.files.end(), std::make_move_iterator(read.begin()),
                      std::make_move_iterator(read.end()));
    return true;
  } catch (const std::exception& e) {
    Log(3, "%s() unreadable file list, %s!", "deserialization_input_files_info", e.what());
  } catch (...) {
    Log(3, "%s() unreadable file list!", "deserialization_input_files_info");
  }
  return false;
}

std::string serialization_add_file_info(const std::vector<FileInfoItem>& files) {
  Json::Value doc;
  for (const FileInfoItem& file : files) {
    Json::Value element;
    element["src_fullpath"] = file.src_fullpath;
    element["relative_fullpath"] = file.relative_fullpath;
    element["domain"] = file.domain;
    doc["files"].append(element);
  }
  return JsonToString(doc);
}

bool KeepsBytesInFileList(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // Paths are mostly ASCII: eight bytes at a time while none has its high bit.
    while (end - p >= 8) {
      uint64_t eight;
      std::memcpy(&eight, p, sizeof eight);
      if ((eight & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int length;
    unsigned int low = 0x80;  // the range of the second byte
    unsigned int high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (end - p < length || p[1] < low || p[1] > high) return false;
    for (int i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

bool ItemAsListed(std::vector<FileInfoItem>& files, PackageFileItem& item) {
  bool plain = true;
  for (const FileInfoItem& file : files) {
    plain = plain && KeepsBytesInFileList(file.src_fullpath) && KeepsBytesInFileList(file.domain) &&
            KeepsBytesInFileList(file.relative_fullpath);
  }
  if (!plain) {
    const std::string text = serialization_add_file_info(files);
    return deserialization_input_files_info(text.c_str(), static_cast<int>(text.size()), item);
  }
  item.files.reserve(item.files.size() + files.size());
  for (FileInfoItem& file : files) {
    FileItem read;
    read.src_fullpath = std::move(file.src_fullpath);
    read.relative_fullpath = std::move(file.relative_fullpath);
    read.domain = std::move(file.domain);
    item.files.push_back(std::move(read));
  }
  return true;
}
