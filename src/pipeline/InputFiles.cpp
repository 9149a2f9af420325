#include "pipeline/InputFiles.h"

#include <json/json.h>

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
