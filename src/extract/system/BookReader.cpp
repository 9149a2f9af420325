/*
 * Reads book entries out of a property list into name and path maps, then renders such maps as
 * JSON. The search entry point only wraps ReadBooks and turns exhausted memory into a result code;
 * the vector it appends to is what the packaging function takes.
 */
#include "extract/system/BookReader.h"

#include <memory>
#include <new>

#include "common/PListDictionary.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

int ReadBooks(CPListDictionary& booksList, const std::string& booksFolder, std::vector<IBookInfo>& out) {
  if (!booksList.IsValid()) return kResultPlistInvalid;
  std::unique_ptr<CPListArray> books(booksList.ReadArray("Books"));
  if (!books || !books->IsValid()) return kResultPlistInvalid;
  const long count = books->GetCount();
  for (long i = 0; i < count; ++i) {
    // Polled before each element, so a stop keeps the books already appended; an empty array ends
    // with kResultOk without polling.
    if (StopRequested()) return kResultStopped;
    std::unique_ptr<CPListDictionary> book(books->ReadDictionary(static_cast<int>(i)));
    if (!book || !book->IsValid()) continue;
    std::string name;
    std::string path;
    book->ReadString("Name", name);  // "" when missing or not a string
    book->ReadString("Path", path);
    IBookInfo info;
    info["book_name"] = name;
    // No separator is added: "Books/" and "a.epub" give "Books/a.epub", and an empty path leaves
    // just the folder.
    info["book_file_path"] = booksFolder + path;
    out.push_back(std::move(info));
  }
  return kResultOk;
}

}  // namespace

int SearchIBookItemDataExtend(CPListDictionary& booksList, const std::string& booksFolder,
                              std::vector<IBookInfo>& out) {
  try {
    return ReadBooks(booksList, booksFolder, out);
  } catch (const std::bad_alloc&) {
    return kResultStepFailed;
  }
}

Json::Value PackageIBookStructsToJsonExtend(std::vector<IBookInfo>& books, int /*flag*/) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(books.size());
  if (books.empty()) return root;
  // Looking up the key creates the member, so the empty case has to return before this line.
  Json::Value& list = root["book_items"];
  for (const IBookInfo& book : books) {
    Json::Value item;
    for (const auto& entry : book) item[entry.first] = entry.second;
    list.append(std::move(item));
  }
  return root;
}
