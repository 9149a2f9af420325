#include "drivers/OlderCallsMerge.h"

#include <algorithm>
#include <exception>
#include <set>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "filter/DeletedRecordRead.h"
#include "pipeline/ProgressManager.h"

namespace {

// Orders borrowed records by the caller's comparator; the records stay in
// their lists, so a set of them costs no copies.
struct RecordOrder {
  const JsonLess* less;
  bool operator()(const Json::Value* a, const Json::Value* b) const { return (*less)(*a, *b); }
};
using RecordSet = std::set<const Json::Value*, RecordOrder>;

const Json::Value& ListOf(const Json::Value& document, const std::string& key) {
  return DeletedMember(document, key.c_str());
}

}  // namespace

bool JsonValueComp(const Json::Value& a, const Json::Value& b) { return a < b; }

int FindMin(int a, int b, int c) { return std::min(a, std::min(b, c)); }

int GetJsonVector(const char** texts, const int* lengths, int count, std::vector<Json::Value>& documents) {
  if (count < 1) return 0;
  if (texts == nullptr || lengths == nullptr) return kOlderBadText;
  try {
    for (int i = 0; i < count; ++i) {
      Json::Value document;
      const int rc = ParseStringToJson(texts[i], lengths[i], document);
      if (rc != 0) return rc;
      if (!document.isObject()) {
        Log(3, "document %d is not a JSON object\n", i);
        return kOlderNotJson;
      }
      documents.push_back(std::move(document));
    }
    return 0;
  } catch (const std::exception& e) {
    Log(3, "GetJsonVector: %s\n", e.what());
  }
  return kResultStepFailed;
}

int GetExistJsonIndex(const std::vector<Json::Value>& documents) {
  for (size_t i = 0; i < documents.size(); ++i) {
    // The host's "is_exist" is trusted only as a boolean: asBool would
    // throw on a text, an array or an object.
    const Json::Value& exist = DeletedMember(documents[i], "is_exist");
    if (exist.isBool() && exist.asBool()) return static_cast<int>(i);
  }
  return -1;
}

DuplicateList MergeJsonLists(const std::vector<const Json::Value*>& lists, int baseIndex, Json::Value& merged,
                             ProgressManager* progress, const JsonLess& less) {
  const RecordOrder order{&less};
  RecordSet kept(order);
  RecordSet seenAgain(order);
  auto recordsOf = [&lists](size_t i) -> const Json::Value* {
    const Json::Value* list = lists[i];
    return list != nullptr && list->isArray() ? list : nullptr;
  };

  const bool hasBase = baseIndex >= 0 && static_cast<size_t>(baseIndex) < lists.size();
  if (hasBase) {
    if (const Json::Value* base = recordsOf(baseIndex)) {
      for (const Json::Value& record : *base) kept.insert(&record);  // a duplicate within the base drops
    }
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    if (hasBase && i == static_cast<size_t>(baseIndex)) continue;
    if (progress != nullptr) progress->CallbackProgressing();
    const Json::Value* list = recordsOf(i);
    if (list == nullptr) continue;
    for (const Json::Value& record : *list) {
      if (!kept.insert(&record).second) seenAgain.insert(&record);  // the first one of a key stays
    }
  }

  if (!merged.isNull() && !merged.isArray()) merged = Json::Value();
  DuplicateList duplicates;
  int position = 0;
  for (const Json::Value* record : kept) {
    auto again = seenAgain.find(record);
    if (again != seenAgain.end()) duplicates.emplace_back(position, **again);
    merged.append(*record);
    ++position;
  }
  return duplicates;
}

DuplicateList PackageData(const std::vector<Json::Value>& lists, int baseIndex, Json::Value& merged,
                          ProgressManager* progress, const JsonComparator& comparator) {
  try {
    std::vector<const Json::Value*> borrowed;
    for (const Json::Value& list : lists) borrowed.push_back(&list);
    const JsonLess less = [&comparator](const Json::Value& a, const Json::Value& b) {
      return comparator(a, b);
    };
    return MergeJsonLists(borrowed, baseIndex, merged, progress, less);
  } catch (const std::exception& e) {
    Log(3, "PackageData: %s\n", e.what());
  } catch (...) {
    Log(3, "PackageData: unknown exception\n");
  }
  return {};
}

int MergeDocuments(const std::vector<Json::Value>& documents, const std::string& listKey,
                   const JsonLess& less, Json::Value& document, DuplicateList& duplicates) {
  for (const Json::Value& d : documents) {
    if (!d.isObject()) return kOlderNotJson;
  }
  const int baseIndex = GetExistJsonIndex(documents);
  if (baseIndex < 0) return kOlderNoBase;
  // The base's other members stay; its list is about to be replaced, so
  // it is not copied.
  const Json::Value& base = documents[baseIndex];
  document = Json::Value(Json::objectValue);
  for (auto it = base.begin(); it != base.end(); ++it) {
    if (it.name() != listKey) document[it.name()] = *it;
  }
  std::vector<const Json::Value*> lists;
  for (const Json::Value& d : documents) lists.push_back(&ListOf(d, listKey));
  Json::Value merged;
  duplicates = MergeJsonLists(lists, baseIndex, merged, nullptr, less);
  document["size"] = static_cast<Json::UInt>(merged.size());
  document[listKey] = std::move(merged);
  return 0;
}

void MergeNestedLists(Json::Value& mergedList, const DuplicateList& duplicates, const char* key,
                      const JsonLess& less, const NestedDeeper& deeper) {
  if (!mergedList.isArray()) return;
  for (const auto& duplicate : duplicates) {
    if (duplicate.first < 0 || static_cast<Json::ArrayIndex>(duplicate.first) >= mergedList.size()) continue;
    Json::Value& record = mergedList[static_cast<Json::ArrayIndex>(duplicate.first)];
    if (!record.isObject()) continue;  // nothing to hold a nested list
    const std::vector<const Json::Value*> lists{&DeletedMember(record, key),
                                                &DeletedMember(duplicate.second, key)};
    Json::Value nested;
    const DuplicateList nestedDuplicates = MergeJsonLists(lists, 0, nested, nullptr, less);
    record[key] = std::move(nested);
    if (deeper) deeper(record, nestedDuplicates);
  }
}

JsonLess JsonLessByKey(const char* key) {
  return [key](const Json::Value& a, const Json::Value& b) {
    return DeletedMember(a, key) < DeletedMember(b, key);
  };
}

JsonLess JsonLessByKeys(const char* first, const char* second) {
  return [first, second](const Json::Value& a, const Json::Value& b) {
    const Json::Value& fa = DeletedMember(a, first);
    const Json::Value& fb = DeletedMember(b, first);
    if (fa != fb) return fa < fb;
    return DeletedMember(a, second) < DeletedMember(b, second);
  };
}

int MergeTextsLess(const char** texts, const int* lengths, int count, const std::string& listKey,
                   const JsonLess& less, char** out, int* outLength) noexcept {
  try {
    std::vector<Json::Value> documents;
    int rc = GetJsonVector(texts, lengths, count, documents);
    if (rc != 0) return rc;
    Json::Value document;
    DuplicateList duplicates;
    rc = MergeDocuments(documents, listKey, less, document, duplicates);
    if (rc != 0) return rc;
    SerializeJsonToString(std::move(document), out, outLength);
    return 0;
  } catch (const std::exception& e) {
    Log(3, "PackageDataCommon: %s\n", e.what());
  } catch (...) {
    Log(3, "PackageDataCommon: unknown exception\n");
  }
  return kResultStepFailed;
}

int MergeDocumentsLess(const std::vector<Json::Value>& documents, const std::string& listKey,
                       const JsonLess& less, std::string& out) noexcept {
  try {
    Json::Value document;
    DuplicateList duplicates;
    const int rc = MergeDocuments(documents, listKey, less, document, duplicates);
    if (rc != 0) return rc;
    out = JsonToString(document);
    return 0;
  } catch (const std::exception& e) {
    Log(3, "PackageDataCommonExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "PackageDataCommonExtend: unknown exception\n");
  }
  return kResultStepFailed;
}

int PackageDataCommon(const char** texts, const int* lengths, int count, const std::string& listKey,
                      char** out, int* outLength, HostCallback, const JsonComparator& comparator) {
  const JsonLess less = [&comparator](const Json::Value& a, const Json::Value& b) {
    return comparator(a, b);
  };
  return MergeTextsLess(texts, lengths, count, listKey, less, out, outLength);
}

int PackageDataCommonExtend(const std::vector<Json::Value>& documents, const std::string& listKey,
                            std::string& out, HostCallback, const JsonComparator& comparator) {
  const JsonLess less = [&comparator](const Json::Value& a, const Json::Value& b) {
    return comparator(a, b);
  };
  return MergeDocumentsLess(documents, listKey, less, out);
}
