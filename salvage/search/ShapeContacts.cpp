/*
 * Shapes deleted contacts into JSON objects holding the name fields and one list for each kind of
 * value. ShapeContacts first shapes the deleted persons and notes the rowids that survived, then
 * has ContactShaper build nameless contacts from values whose person is neither live nor among
 * those rowids. That order matters, because the second step relies on the finished set of rowids.
 * Phones, mails, links, related names and dates sit in the ABMultiValue row itself, while
 * addresses, messengers and social profiles are put together from ABMultiValueEntry rows.
 */
#include <algorithm>
#include <unordered_set>

#include "search/ShapeCommon.h"

namespace salvage_search {

// The label and key tables list only their text, because their rows are found by row number and
// not through a column.
const std::vector<TableSpec>& ContactTables() {
  static const std::vector<TableSpec> kTables = {
      {"ABPerson", {"guid", "First", "Middle", "Last", "Note", "Organization", "Birthday"}, 1},
      {"ABMultiValue", {"record_id", "property", "label", "value"}},
      {"ABMultiValueLabel", {"value"}},
      {"ABMultiValueEntry", {"parent_id", "key", "value"}},
      {"ABMultiValueEntryKey", {"value"}}};
  return kTables;
}

namespace {

// ABMultiValue.property of each kind of value.
constexpr int64_t kPhone = 3;
constexpr int64_t kEmail = 4;
constexpr int64_t kAddress = 5;
constexpr int64_t kDate = 12;
constexpr int64_t kInstantMessage = 13;
constexpr int64_t kUrl = 22;
constexpr int64_t kRelatedName = 23;
constexpr int64_t kSocialProfile = 46;

// The label text the reader gives a multi-value without a label row.
constexpr char kNoLabel[] = "label_default";

// Follows the links of one store: a value names its person in record_id, an entry names its value
// in parent_id, and the entry's key number leads to the row with the key's name.
class ContactShaper {
 public:
  ContactShaper(const StoreContent& store, ValueForms& forms)
      : forms_(forms),
        values_(store.Table("ABMultiValue")),
        valuesOfPerson_(values_, "record_id"),
        labels_(store.Table("ABMultiValueLabel")),
        entries_(store.Table("ABMultiValueEntry")),
        entriesOfValue_(entries_, "parent_id"),
        keys_(store.Table("ABMultiValueEntryKey")) {}

  // The values of people who are gone, known by no person's rowid: those
  // of a person rebuilt without its rowid, or whose own record is lost.
  // One contact without names per record_id, in the order first met.
  void ShapeOrphans(const RowIndex& persons, const std::unordered_set<int64_t>& people, Json::Value& out) {
    const TableContent* values = values_.table();
    if (values == nullptr) return;
    const Column recordId = values->Find("record_id");
    std::vector<int64_t> orphans;
    std::unordered_set<int64_t> seen;
    auto consider = [&](const Row& value) {
      const Value id = values->Get(value, recordId);
      // Values of a live person belong to a contact that still exists, and those of a person in
      // the set were already added by Shape. A record_id that is not an integer names nobody.
      if (id.kind != Value::kInteger || persons.Live(id.integer) != nullptr || people.count(id.integer)) return;
      // The insert succeeds only the first time, so a person with five values still gives one
      // contact.
      if (seen.insert(id.integer).second) orphans.push_back(id.integer);
    };
    for (const Row* value : values_.deleted()) consider(*value);
    // Live values count as well, since a value row can remain in the table after its person is
    // gone.
    for (const Row& value : values->live) consider(value);
    for (int64_t id : orphans) {
      Json::Value contact = Empty();
      for (const Row* value : valuesOfPerson_.Of(id)) AddValue(*value, contact);
      Append(out, std::move(contact));
    }
  }

  Json::Value Shape(const RowIndex& persons, const Row& person) {
    Json::Value contact = Empty();
    contact["pName_first"] = forms_.Text(persons.Get(person, "First"));
    contact["pName_middle"] = forms_.Text(persons.Get(person, "Middle"));
    contact["pName_last"] = forms_.Text(persons.Get(person, "Last"));
    contact["pNote"] = forms_.Text(persons.Get(person, "Note"));
    contact["pOrganization"] = forms_.Text(persons.Get(person, "Organization"));
    contact["pBirthday"] = forms_.ReferenceDate(persons.Get(person, "Birthday"));
    // With its rowid missing from the caller's set, values that still carry its record_id come out
    // of ShapeOrphans as a separate, nameless contact.
    if (!person.rowidKnown) return contact;  // its values cannot be told
    for (const Row* value : valuesOfPerson_.Of(person.rowid)) AddValue(*value, contact);
    return contact;
  }

 private:
  static Json::Value Empty() {
    Json::Value contact(Json::objectValue);
    for (const char* text : {"pName_first", "pName_middle", "pName_last", "pNote", "pOrganization", "pBirthday"}) {
      contact[text] = "";
    }
    for (const char* list : {"pPhoneNumber", "pEmail", "pWebsite", "pAddress", "pIm", "pSocialProfile",
                             "pRelatedNames", "pDate"}) {
      // Set up front, so that a contact without such values still carries the list as [].
      contact[list] = Json::Value(Json::arrayValue);
    }
    return contact;
  }

  void AddValue(const Row& value, Json::Value& contact) {
    const std::string label = Label(values_.Get(value, "label"));
    const Value stored = values_.Get(value, "value");
    // The property number picks the list, and each value becomes an object of its own with the
    // label as member name: property 3 with label "work" and text "555" adds {"work": "555"} to
    // pPhoneNumber. Numbers without a case are dropped.
    switch (forms_.Int64(values_.Get(value, "property"))) {
      case kPhone: contact["pPhoneNumber"].append(Member(label, forms_.Text(stored))); break;
      case kEmail: contact["pEmail"].append(Member(label, forms_.Text(stored))); break;
      case kUrl: contact["pWebsite"].append(Member(label, forms_.Text(stored))); break;
      case kRelatedName: contact["pRelatedNames"].append(Member(label, forms_.Text(stored))); break;
      case kDate: contact["pDate"].append(Member(label, forms_.ReferenceDate(stored))); break;
      case kAddress: {
        Json::Value address(Json::objectValue);
        // Without a wanted key all parts of the address are joined into one text.
        address["address"] = EntryText(Uid(value), nullptr);
        // The member name is part of the document's format, so its spelling must match what reads
        // the document.
        address["label_defalut"] = label;
        contact["pAddress"].append(std::move(address));
        break;
      }
      // Takes the entry whose key is named username; if there is none, the joined entries stand in
      // for it.
      case kInstantMessage: contact["pIm"].append(Member(label, EntryText(Uid(value), "username"))); break;
      case kSocialProfile:
        contact["pSocialProfile"].append(Member(label, EntryText(Uid(value), "username")));
        break;
      default: break;
    }
  }

  // The multi-value's UID (its rowid), -1 when it did not survive.
  static int64_t Uid(const Row& value) { return value.rowidKnown ? value.rowid : -1; }

  // ABMultiValueLabel.value of the label's row, live or carved; the
  // reader's "label_default" without one (a NULL label reads as row 0).
  std::string Label(const Value& label) {
    const Row* row = labels_.Find(forms_.Int64(label));
    if (row == nullptr) return kNoLabel;
    return forms_.Text(labels_.Get(*row, "value"));
  }

  // The entries of multi-value `uid` in key order (as the reader walks
  // them): the value of the entry whose key is named `wanted`, or with
  // none such (or no `wanted`) every value joined by ", ".
  std::string EntryText(int64_t uid, const char* wanted) {
    std::vector<std::pair<int64_t, const Row*>> entries;
    // Catches the -1 that Uid gives for a lost rowid, which would otherwise be used as a key in
    // the lookup.
    if (uid < 0) return std::string();
    for (const Row* entry : entriesOfValue_.Of(uid)) {
      entries.emplace_back(forms_.Int64(entries_.Get(*entry, "key")), entry);
    }
    // Compares the key numbers alone, and being stable keeps entries with the same key in the
    // order the lookup gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    for (const auto& entry : entries) {
      const std::string text = forms_.Text(entries_.Get(*entry.second, "value"));
      if (wanted != nullptr) {
        const Row* key = keys_.Find(entry.first);
        // A match returns at once, even with empty text, and discards what was joined so far.
        if (key != nullptr && forms_.Text(keys_.Get(*key, "value")) == wanted) return text;
      }
      // Skipping empty entries avoids stray separators: "A", "" and "B" give "A, B".
      if (text.empty()) continue;
      if (!joined.empty()) joined += ", ";
      joined += text;
    }
    return joined;
  }

  ValueForms& forms_;
  // Members are initialized in the order declared here, so values_ and entries_ must stay ahead of
  // the RowsByKey members built from them.
  RowIndex values_;
  RowsByKey valuesOfPerson_;
  RowIndex labels_;
  RowIndex entries_;
  RowsByKey entriesOfValue_;
  RowIndex keys_;
};

}  // namespace

int ShapeContacts(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("ABPerson");
  if (table == nullptr) return kShapeOk;
  RowIndex persons(table);
  const std::vector<const Row*> deleted = PickDeleted(persons, "guid", context.forms);
  ContactShaper shaper(store, context.forms);
  std::unordered_set<int64_t> people;  // deleted persons whose rowid survived
  for (const Row* person : deleted) {
    if (context.stopped.load()) return kShapeStopped;
    // Filled from the deleted records that PickDeleted kept, and complete only when this loop has
    // ended.
    if (person->rowidKnown) people.insert(person->rowid);
    Append(out, shaper.Shape(persons, *person));
  }
  // The last look at the flag: ShapeOrphans does not test it and runs to its end.
  if (context.stopped.load()) return kShapeStopped;
  shaper.ShapeOrphans(persons, people, out);
  return kShapeOk;
}

}  // namespace salvage_search
