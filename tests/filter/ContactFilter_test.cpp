/*
 * Checks how deleted contacts are merged into the document of existing ones. The merge tests build
 * the existing document with Existing and Document, parse the deleted one from JSON text, run
 * FilterContactData and read the outcome through Firsts and the "size" member. The call changes
 * both arguments: additions land in the first, and folded entries of the second are set to null,
 * so a run needs freshly built documents. A stop request reaches the merge through the global
 * deal_control, not through a parameter. The last tests cover two helpers on their own, one
 * building a comparison text and one picking a text per array element.
 */
#include "filter/ContactFilter.h"

#include <gtest/gtest.h>

#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// An existing contact as the contacts document writes it.
Json::Value Existing(const std::string& first, const std::vector<std::string>& phones,
                     const std::vector<std::string>& emails = {}) {
  Json::Value c;
  for (const char* key : {"id", "middle", "last", "note", "organization"}) c[key] = "";
  c["first"] = first;
  c["tag"] = "exist";
  // Both start as null and turn into arrays on the first append, so a contact without phones
  // carries a null phone_info instead of an empty array.
  Json::Value phoneList, emailList;
  for (const auto& p : phones) {
    Json::Value item;
    item["phone_number"] = p;
    item["label_db"] = "_$!<Mobile>!$_";
    phoneList.append(item);
  }
  for (const auto& e : emails) {
    Json::Value item;
    item["email_address"] = e;
    emailList.append(item);
  }
  c["phone_info"] = phoneList;
  c["email_info"] = emailList;
  return c;
}

// Takes "size" from the vector so that it agrees with the list. Only append creates
// "contacts_info", so an empty vector would leave that member out.
Json::Value Document(const std::vector<Json::Value>& contacts) {
  Json::Value doc;
  doc["size"] = static_cast<int>(contacts.size());
  doc["is_exist"] = true;
  for (const auto& c : contacts) doc["contacts_info"].append(c);
  return doc;
}

// Puts name and tag into one text, so a single comparison checks order, name and origin. A contact
// without a first name reads as "/deleted".
std::vector<std::string> Firsts(const Json::Value& doc) {
  std::vector<std::string> names;
  for (const auto& c : doc["contacts_info"]) names.push_back(c["first"].asString() + "/" + c["tag"].asString());
  return names;
}

class ContactFilterTest : public ::testing::Test {
 protected:
  // deal_control is shared by the whole process, and the stop test points it at a local object, so
  // its value must not carry over into another test.
  kit::GlobalsGuard globals_;
};

TEST_F(ContactFilterTest, DropsCopiesAndAddsTheRest) {
  Json::Value doc = Document({Existing("Ada", {"2125550123", "2125550199"}, {"ada@example.com"})});
  // The first Ada has the same numbers and address as the existing one, but in another order and
  // with "Home" where the existing phone has "Mobile"; neither difference makes her a new contact.
  // The second Ada has another last name and only one of the numbers, so she is added.
  Json::Value deleted = kit::ParseJson(R"([
    {"pName_first": "Ada", "pPhoneNumber": [{"_$!<Home>!$_": "2125550199"},
      {"_$!<Mobile>!$_": "2125550123"}], "pEmail": [{"x": "ada@example.com"}]},
    {"pName_first": "Ada", "pName_last": "L", "pPhoneNumber": [{"m": "2125550123"}]},
    {"pName_first": "Bob", "pPhoneNumber": [{"_$!<Mobile>!$_": "+1 212 555 0100"}],
     "pBirthday": 86400}
  ])");
  ASSERT_EQ(0, FilterContactData(doc, deleted));
  EXPECT_EQ((std::vector<std::string>{"Ada/exist", "Ada/deleted", "Bob/deleted"}), Firsts(doc));
  // One existing contact plus two additions; the dropped copy does not count.
  EXPECT_EQ(3, doc["size"].asInt());
  const Json::Value& bob = doc["contacts_info"][2];
  // The number is stored as it was given, with its plus sign and spaces.
  EXPECT_EQ("+1 212 555 0100", bob["phone_info"][0]["phone_number"].asString());
  EXPECT_EQ("deleted", bob["phone_info"][0]["tag"].asString());
  EXPECT_EQ(86400, bob["birthday"].asInt());
}

TEST_F(ContactFilterTest, FoldsDeletedContactsOfOneName) {
  Json::Value doc = Document({Existing("Ada", {"2125550123"})});
  // Both entries agree in name and note. "2125550111" and "212-555-0111" count as one number
  // despite the dashes, so the fold yields two phones, not three, and the shared email address
  // likewise appears once.
  Json::Value deleted = kit::ParseJson(R"([
    {"pName_first": "Cy", "pNote": "n", "pPhoneNumber": [{"m": "2125550111"}],
     "pEmail": [{"h": "cy@example.com"}]},
    {"pName_first": "Cy", "pNote": "n", "pPhoneNumber": [{"m": "212-555-0111"}, {"w": "2125550122"}],
     "pEmail": [{"h": "cy@example.com"}, {"w": "cy@work.example"}]}
  ])");
  ASSERT_EQ(0, FilterContactData(doc, deleted));
  EXPECT_EQ((std::vector<std::string>{"Ada/exist", "Cy/deleted"}), Firsts(doc));
  const Json::Value& cy = doc["contacts_info"][1];
  ASSERT_EQ(2u, cy["phone_info"].size());
  // Items of the first entry come first, and what only the second entry had follows them.
  EXPECT_EQ("2125550122", cy["phone_info"][1]["phone_number"].asString());
  ASSERT_EQ(2u, cy["email_info"].size());
  EXPECT_EQ("cy@work.example", cy["email_info"][1]["email_address"].asString());
  // The entry that was folded away is nulled in the caller's document, so the array keeps its
  // length and other positions do not move.
  EXPECT_TRUE(deleted[1].isNull());
}

TEST_F(ContactFilterTest, NamesOnlyAndEmptyContacts) {
  struct Case {
    const char* what;
    std::vector<Json::Value> existing;
    const char* deleted;
    std::vector<std::string> firsts;
  };
  // Each row lists the "first/tag" texts expected afterwards, existing contacts first. The rows
  // cover contacts with few or no fields, where there is little to tell two of them apart. In the
  // third row both contacts share a note but have no name, so they stay two entries. The last two
  // rows feed in the same empty object, and only the existing contact beside it decides whether it
  // is added.
  const Case cases[] = {
      // An existing contact without any list item must not swallow every
      // deleted contact without one.
      {"name-only deleted contact beside an item-less existing one",
       {Existing("Ada", {}), Existing("Bob", {"2125550123"})},
       R"([{"pName_first": "Eve"}])",
       {"Ada/exist", "Bob/exist", "Eve/deleted"}},
      {"item-less deleted copy of an existing name is still added",
       {Existing("Ada", {})},
       R"([{"pName_first": "Ada"}])",
       {"Ada/exist", "Ada/deleted"}},
      {"contacts without first, middle and last name are never folded",
       {Existing("Ada", {"2125550123"})},
       R"([{"pNote": "same", "pPhoneNumber": [{"m": "2125550144"}]},
           {"pNote": "same", "pPhoneNumber": [{"m": "2125550155"}]}])",
       {"Ada/exist", "/deleted", "/deleted"}},
      {"an empty deleted contact is added only beside an empty existing name",
       {Existing("Ada", {})}, R"([{}])", {"Ada/exist"}},
      {"an empty deleted contact beside an unnamed existing one",
       {Existing("", {"2125550123"})}, R"([{}])", {"/exist", "/deleted"}},
  };
  // Both documents are rebuilt for every row, because the merge writes to them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = Document(c.existing);
    Json::Value deleted = kit::ParseJson(c.deleted);
    ASSERT_EQ(0, FilterContactData(doc, deleted));
    EXPECT_EQ(c.firsts, Firsts(doc));
    // "size" must follow the list: the first row goes from 2 to 3, while the row that adds nothing
    // stays at 1.
    EXPECT_EQ(static_cast<int>(c.firsts.size()), doc["size"].asInt());
  }
}

TEST_F(ContactFilterTest, KeyPartsDoNotRunTogether) {
  // Joined without a separator these would be equal: "12345"+"6789" and
  // "1234"+"56789"; "Jo"+"Ann" and "JoA"+"nn".
  Json::Value doc = Document({Existing("Ada", {"12345", "6789"})});
  // The phones of Jo Ann and JoA nn differ on purpose. If their names were taken for one, the two
  // would be folded and one entry would be missing below.
  Json::Value deleted = kit::ParseJson(R"([
    {"pName_first": "Zed", "pPhoneNumber": [{"m": "1234"}, {"m": "56789"}]},
    {"pName_first": "Jo", "pName_middle": "Ann", "pPhoneNumber": [{"m": "2125550001"}]},
    {"pName_first": "JoA", "pName_middle": "nn", "pPhoneNumber": [{"m": "2125550002"}]}
  ])");
  ASSERT_EQ(0, FilterContactData(doc, deleted));
  EXPECT_EQ((std::vector<std::string>{"Ada/exist", "Zed/deleted", "Jo/deleted", "JoA/deleted"}),
            Firsts(doc));
}

TEST_F(ContactFilterTest, TypeHostileDeletedDocuments) {
  struct Case {
    const char* what;
    const char* deleted;
    int added;
  };
  // The added member is the number of contacts that must come in beside Ada. An object as root has
  // its member values taken as contacts, whereas array elements that are not objects add nothing.
  // Wrongly typed members do not keep a contact out, and the two Eves of the last row fold into
  // one although the lists of the first are no arrays.
  const Case cases[] = {
      {"root is a string", R"("oops")", 0},
      {"root is an object of contacts", R"({"a": {"pName_first": "Eve"}})", 1},
      {"elements that are not objects", R"([1, "x", [1, 2], null, true])", 0},
      {"members of the wrong type",
       R"([{"pName_first": 5, "pName_middle": [1], "pName_last": {"a": 1}, "pNote": true,
            "pPhoneNumber": "2125550123", "pEmail": {"h": "x@example.com"},
            "pWebsite": [5, "x", null, [1]], "pAddress": [{"address": 7, "label_defalut": [1]}],
            "pIm": [{"a": {"b": 1}}], "pDate": 3}])",
       1},
      {"same name, hostile lists, folded",
       R"([{"pName_first": "Eve", "pPhoneNumber": 5, "pEmail": "x"},
           {"pName_first": "Eve", "pPhoneNumber": [{"m": 2125550123}], "pEmail": [{"h": 1.5}]}])",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = Document({Existing("Ada", {"2125550123"})});
    Json::Value deleted = kit::ParseJson(c.deleted);
    ASSERT_EQ(0, FilterContactData(doc, deleted));
    // The 1 stands for Ada, who is present in every row. Counter and list are checked separately,
    // since either could move without the other.
    EXPECT_EQ(1 + c.added, doc["size"].asInt());
    EXPECT_EQ(1u + c.added, doc["contacts_info"].size());
  }
  // The rows above check only counts. This run looks at the values: a number found where text
  // belongs is written as its text, so 5 becomes "5".
  Json::Value doc = Document({Existing("Ada", {"2125550123"})});
  Json::Value deleted = kit::ParseJson(R"([{"pName_first": 5, "pAddress": [{"address": 7}]}])");
  ASSERT_EQ(0, FilterContactData(doc, deleted));
  const Json::Value& added = doc["contacts_info"][1];
  EXPECT_EQ("5", added["first"].asString());
  EXPECT_EQ("7", added["address_info"][0]["address"].asString());
}

TEST_F(ContactFilterTest, MissingContactListAndStop) {
  // Without a "contacts_info" member the merge still adds Eve and counts up from 0.
  Json::Value doc;
  doc["size"] = 0;
  Json::Value deleted = kit::ParseJson(R"([{"pName_first": "Eve"}])");
  ASSERT_EQ(0, FilterContactData(doc, deleted));
  EXPECT_EQ(1, doc["size"].asInt());

  KoDealControl control;
  // Set before the call, so the merge meets the stop request on its first look at it.
  control.word = kDealStop;
  deal_control = &control;
  Json::Value stopped = Document({Existing("Ada", {})});
  Json::Value more = kit::ParseJson(R"([{"pName_first": "Eve"}])");
  kit::LogCapture log;
  // A stopped run returns 1 instead of 0, leaves the count as it was and never reaches its closing
  // log line.
  EXPECT_EQ(1, FilterContactData(stopped, more));
  EXPECT_EQ(1, stopped["size"].asInt());
  EXPECT_FALSE(log.Contains("FilterContactData End."));
}

TEST(FullTextCombineToString, OrderWithinListsDoesNotCount) {
  // Sorting or an equivalent step must happen inside each list, or the same contact with its
  // phones in another order would look different.
  EXPECT_EQ(FullTextCombineToString({"b", "a"}, {}, {}, {}, {}, {}),
            FullTextCombineToString({"a", "b"}, {}, {}, {}, {}, {}));
  // The same texts spread over other lists must differ, so a value in one list cannot pass for the
  // same value in its neighbour.
  EXPECT_NE(FullTextCombineToString({"a"}, {"b"}, {}, {}, {}, {}),
            FullTextCombineToString({"a", "b"}, {}, {}, {}, {}, {}));
  EXPECT_NE(FullTextCombineToString({"a"}, {}, {}, {}, {}, {}),
            FullTextCombineToString({}, {"a"}, {}, {}, {}, {}));
}

TEST(FetchJsonArrayObjectData, OneTextPerElement) {
  // Answers "?" for anything but a string, which shows that the callback also runs for other
  // elements and that its answer is kept.
  auto first = [](const Json::ValueConstIterator& it) {
    return it->isString() ? it->asString() : std::string("?");
  };
  EXPECT_EQ((std::vector<std::string>{"a", "?"}), FetchJsonArrayObjectData(kit::ParseJson(R"(["a", 1])"), first));
  // The object holds a string value, yet gives no texts: only arrays are walked. A null value
  // gives none either.
  EXPECT_TRUE(FetchJsonArrayObjectData(kit::ParseJson(R"({"a": "b"})"), first).empty());
  EXPECT_TRUE(FetchJsonArrayObjectData(Json::Value(), first).empty());
}

}  // namespace
