/*
 * Unites the record lists of several JSON documents into one sorted list and places it in a copy
 * of one chosen document. Texts go through GetJsonVector, MergeDocuments picks the base with
 * GetExistJsonIndex, and MergeJsonLists merges in a map of pointers to borrowed records. The
 * caller's comparator decides both the order and which records count as the same, so it must be a
 * strict weak ordering. Repeated records come back as (position, copy) pairs; MergeNestedLists
 * takes them with the merged list, whose order must not have changed in between, to unite lists
 * one level down.
 */
#include "drivers/OlderCallsMerge.h"

#include <algorithm>
#include <exception>
#include <map>
#include <unordered_map>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "filter/DeletedRecordRead.h"
#include "pipeline/ProgressManager.h"

namespace {

// Orders borrowed records by the caller's comparator; the records stay in
// their lists, so a set of them costs no copies.
struct RecordOrder {
  // Not owned: the comparator must outlive every map ordered by it.
  const JsonLess* less;
  bool operator()(const Json::Value* a, const Json::Value* b) const { return (*less)(*a, *b); }
};

const Json::Value& ListOf(const Json::Value& document, const std::string& key) {
  return DeletedMember(document, key.c_str());
}

}  // namespace

bool JsonValueComp(const Json::Value& a, const Json::Value& b) { return a < b; }

int FindMin(int a, int b, int c) { return std::min(a, std::min(b, c)); }

int GetJsonVector(const char** texts, const int* lengths, int count, std::vector<Json::Value>& documents) {
  // Tested before the arrays, so null arrays with a count of 0 succeed and leave `documents` as it
  // was.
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
    // asBool would throw on a text, an array or an object: those make no
    // base. Null (a missing "is_exist" too) reads false.
    const Json::Value& exist = DeletedMember(documents[i], "is_exist");
    if ((exist.isBool() || exist.isNumeric()) && exist.asBool()) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Each record's rank among the records of its list that share its key
// under `less`: 0 for the first, 1 for the next...
std::unordered_map<const Json::Value*, size_t> RanksOf(const std::vector<const Json::Value*>& lists,
                                                       const JsonLess& less) {
  // Keyed by address, not by value: the ranks hold only while the lists are neither changed nor
  // moved.
  std::unordered_map<const Json::Value*, size_t> ranks;
  for (const Json::Value* list : lists) {
    if (list == nullptr || !list->isArray()) continue;
    // A fresh map per list restarts the ranks. With keys A, B, A in one list the ranks are 0, 0,
    // 1; an A in the next list starts at 0 again.
    std::map<const Json::Value*, size_t, RecordOrder> seen(RecordOrder{&less});
    for (const Json::Value& record : *list) ranks[&record] = seen[&record]++;
  }
  return ranks;
}

}  // namespace

DuplicateList MergeJsonLists(const std::vector<const Json::Value*>& lists, int baseIndex, Json::Value& merged,
                             ProgressManager* progress, const JsonLess& less, ListRepeats repeats) {
  // Under kKeep records of one key stay apart by their rank in their list.
  std::unordered_map<const Json::Value*, size_t> ranks;
  JsonLess rankedLess;
  const JsonLess* order = &less;
  if (repeats == ListRepeats::kKeep) {
    ranks = RanksOf(lists, less);
    auto rankOf = [&ranks](const Json::Value& record) {
      auto found = ranks.find(&record);
      return found == ranks.end() ? size_t{0} : found->second;
    };
    // The rank breaks ties only between records that `less` calls equal. A base list A, A and
    // another list A, A, A give ranks 0, 1 and 0, 1, 2: the merge holds three A, the other list's
    // first two are reported as repeats of the base's two, and its third is new.
    rankedLess = [&less, rankOf](const Json::Value& a, const Json::Value& b) {
      if (less(a, b)) return true;
      if (less(b, a)) return false;
      return rankOf(a) < rankOf(b);
    };
    order = &rankedLess;
  }
  // Each kept record with the records that repeated its key, in the order met.
  std::map<const Json::Value*, std::vector<const Json::Value*>, RecordOrder> kept(RecordOrder{order});
  auto recordsOf = [&lists](size_t i) -> const Json::Value* {
    const Json::Value* list = lists[i];
    return list != nullptr && list->isArray() ? list : nullptr;
  };
  auto keep = [&kept, repeats](const Json::Value& record, bool inBase) {
    // emplace leaves an existing key alone, so the record that arrives first is the one kept. That
    // is why the base list has to go in before the others.
    auto placed = kept.emplace(&record, std::vector<const Json::Value*>());
    if (placed.second) return;
    std::vector<const Json::Value*>& again = placed.first->second;
    if (repeats == ListRepeats::kFold) {
      again.push_back(&record);
    } else if (!inBase && again.empty()) {
      again.push_back(&record);  // the first one of a key stays; a repeat inside the base drops
    }
  };

  // An index outside the lists, such as -1, means no base: all lists are then taken in index
  // order. The sign is tested before the cast, which would turn -1 into a huge number.
  const bool hasBase = baseIndex >= 0 && static_cast<size_t>(baseIndex) < lists.size();
  if (hasBase) {
    if (const Json::Value* base = recordsOf(baseIndex)) {
      for (const Json::Value& record : *base) keep(record, true);
    }
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    if (hasBase && i == static_cast<size_t>(baseIndex)) continue;
    // Runs ahead of the array test, so a list that adds nothing still counts as progress.
    if (progress != nullptr) progress->CallbackProgressing();
    const Json::Value* list = recordsOf(i);
    if (list == nullptr) continue;
    for (const Json::Value& record : *list) keep(record, false);
  }

  if (!merged.isNull() && !merged.isArray()) merged = Json::Value();
  DuplicateList duplicates;
  int position = 0;
  // The map iterates in ascending key order. With `merged` null on entry, kept keys A and C and
  // one repeat of C give the list A, C and the pair (1, that repeat).
  for (const auto& entry : kept) {
    // The pairs and the merged list hold copies, so the source documents may be released once the
    // merge returns.
    for (const Json::Value* again : entry.second) duplicates.emplace_back(position, *again);
    merged.append(*entry.first);
    ++position;
  }
  return duplicates;
}

DuplicateList PackageData(const std::vector<Json::Value>& lists, int baseIndex, Json::Value& merged,
                          ProgressManager* progress, const JsonComparator& comparator) {
  try {
    std::vector<const Json::Value*> borrowed;
    for (const Json::Value& list : lists) borrowed.push_back(&list);
    // `comparator` takes its arguments by value, so each comparison through this wrapper copies
    // both records.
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
                   const JsonLess& less, Json::Value& document, DuplicateList& duplicates,
                   ListRepeats repeats) {
  // All documents are checked before a base is sought, so a non-object anywhere gives 8 even when
  // there is no base either.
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
  // Borrowed pointers into `documents`, which must stay unchanged until the merge returns.
  for (const Json::Value& d : documents) lists.push_back(&ListOf(d, listKey));
  Json::Value merged;
  duplicates = MergeJsonLists(lists, baseIndex, merged, nullptr, less, repeats);
  // Read before the move below empties `merged`. When no record was kept `merged` is null: the
  // size is 0 and the list member becomes null.
  document["size"] = static_cast<Json::UInt>(merged.size());
  document[listKey] = std::move(merged);
  return 0;
}

void MergeNestedLists(Json::Value& mergedList, const DuplicateList& duplicates, const char* key,
                      const JsonLess& less, const NestedDeeper& deeper) {
  if (!mergedList.isArray()) return;
  for (const auto& duplicate : duplicates) {
    // Checked first because indexing a non-const JsonCpp array past its end would add an element.
    if (duplicate.first < 0 || static_cast<Json::ArrayIndex>(duplicate.first) >= mergedList.size()) continue;
    Json::Value& record = mergedList[static_cast<Json::ArrayIndex>(duplicate.first)];
    if (!record.isObject()) continue;  // nothing to hold a nested list
    // One of the two lists lies inside `record` itself, so the result is built in `nested` and
    // assigned only after the merge has finished reading.
    const std::vector<const Json::Value*> lists{&DeletedMember(record, key),
                                                &DeletedMember(duplicate.second, key)};
    Json::Value nested;
    const DuplicateList nestedDuplicates =
        MergeJsonLists(lists, 0, nested, nullptr, less, ListRepeats::kKeep);
    record[key] = std::move(nested);
    // Runs after the assignment because the positions in `nestedDuplicates` refer to the new list
    // under `key`.
    if (deeper) deeper(record, nestedDuplicates);
  }
}

// The lambda keeps the pointer, not the text: `key` must live as long as the comparator, as a
// string literal does.
JsonLess JsonLessByKey(const char* key) {
  return [key](const Json::Value& a, const Json::Value& b) {
    return DeletedMember(a, key) < DeletedMember(b, key);
  };
}

// The vector is copied into the lambda, but the texts its pointers refer to are not; they must
// outlive the comparator.
JsonLess JsonLessByKeyList(std::vector<const char*> keys) {
  return [keys](const Json::Value& a, const Json::Value& b) {
    for (const char* key : keys) {
      const Json::Value& va = DeletedMember(a, key);
      const Json::Value& vb = DeletedMember(b, key);
      // The first key that differs decides. Equal first values with 5 against 7 under the second
      // key give true, and later keys are not read. When no key differs the result is false both
      // ways, which makes the two records duplicates.
      if (va != vb) return va < vb;
    }
    return false;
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

// The output pointers are used only after parsing and merging succeed. `duplicates` is dropped
// here, so kDrop and kFold yield the same text; only kKeep changes which records remain.
// Exceptions become kResultStepFailed, and their log lines carry the name PackageDataCommon
// whichever call led here.
int MergeTextsLess(const char** texts, const int* lengths, int count, const std::string& listKey,
                   const JsonLess& less, char** out, int* outLength, ListRepeats repeats) noexcept {
  try {
    std::vector<Json::Value> documents;
    int rc = GetJsonVector(texts, lengths, count, documents);
    if (rc != 0) return rc;
    Json::Value document;
    DuplicateList duplicates;
    rc = MergeDocuments(documents, listKey, less, document, duplicates, repeats);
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
    // Assigned only after the whole text has been built, so a failure leaves the caller's `out` as
    // it was.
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
  // Holds `comparator` by reference, which is enough because the merge finishes before this call
  // returns. An empty `comparator` throws at the first comparison, inside MergeTextsLess, which
  // turns that into kResultStepFailed.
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
