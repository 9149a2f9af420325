/*
 * Checks that a deleted contact is put together again from its person row, its values, their
 * labels and their sub-entries, whichever of these are still live and whichever were carved. The
 * first test joins values to persons by record id. The second takes the person's rowid away, so
 * that the join fails and the values must come out separately. In both, the persons that stay live
 * must not appear in the result.
 */
#include <gtest/gtest.h>

#include "salvage/ShapeTestKit.h"

namespace {

using shape_test::Fields;
using shape_test::Shaped;

// The property number decides which list a value goes to: 3 phone, 4 e-mail, 5 address, 12 date,
// 13 messaging, 22 website, 23 related names, 46 social profile. Values 6, 7 and 10 are NULL and
// have their content in ABMultiValueEntry, under their UID as parent_id. Label 99 has no row.
std::string Store() {
  return kit::SampleSchema("contacts/AddressBook.sql") + R"sql(
INSERT INTO ABMultiValueLabel (rowid, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Home>!$_'), (3, 'Gym');
INSERT INTO ABMultiValueEntryKey (rowid, value) VALUES (1, 'Street'), (2, 'City'), (3, 'service'), (4, 'username');
INSERT INTO ABPerson (ROWID, First, Last, Middle, Organization, Note, Birthday, guid) VALUES
  (1, 'Ann', 'Lee', NULL, NULL, 'live', NULL, 'G-ANN'),
  (2, 'Bob', 'Stone', 'J', 'Acme', 'gone', '0', 'G-BOB'),
  (3, 'Cy', NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES
  (1, 1, 3, 0, 1, '+1 212 555 0100'),
  (2, 2, 3, 0, 1, '+1 212 555 0200'),
  (3, 2, 3, 1, 3, '+1 212 555 0201'),
  (4, 2, 4, 0, 2, 'bob@example.com'),
  (5, 2, 22, 0, NULL, 'https://bob.example'),
  (6, 2, 5, 0, 2, NULL),
  (7, 2, 13, 0, 2, NULL),
  (8, 2, 12, 0, 2, '86400'),
  (9, 2, 23, 0, 1, 'Dan'),
  (10, 2, 46, 0, 2, NULL),
  (11, 3, 3, 0, 99, '555 0300');
INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES
  (6, 2, 'Springfield'), (6, 1, '1 Main St'), (7, 3, 'jabber'), (7, 4, 'bobby'), (10, 3, 'x'), (10, 4, '@bob');
)sql";
}

// Bob goes with his values and the label "Gym"; Cy goes, his value stays
// live; Ann's note changes (the old copy has her guid).
constexpr char kDelete[] = R"sql(
DELETE FROM ABPerson WHERE ROWID IN (2, 3);
DELETE FROM ABMultiValue WHERE record_id = 2;
DELETE FROM ABMultiValueEntry WHERE parent_id IN (6, 7, 10);
DELETE FROM ABMultiValueLabel WHERE rowid = 3;
UPDATE ABPerson SET Note = 'changed' WHERE ROWID = 1;
)sql";

class ShapeContactsTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
};

TEST_F(ShapeContactsTest, PersonWithTheirValuesByRecordId) {
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(Store(), kDelete, salvage_search::ContactTables(), error);
  ASSERT_EQ("", error);
  const Json::Value out = Shaped(salvage_search::ShapeContacts, store);
  ASSERT_EQ(2u, out.size()) << out.toStyledString();

  // Bob comes first and Cy second. Ann is live, and the old copy of her changed row must not be
  // listed as a third contact.
  const Json::Value& bob = out[0];
  // A birthday of '0' is a real date, the first second of 2001, and not a missing one; Cy's NULL
  // birthday gives an empty text.
  EXPECT_EQ("Bob|J|Stone|gone|Acme|01-01-2001 00:00:00",
            Fields(bob, {"pName_first", "pName_middle", "pName_last", "pNote", "pOrganization", "pBirthday"}));
  const Json::Value phones = kit::ParseJson(R"([{"_$!<Mobile>!$_": "+1 212 555 0200"}, {"Gym": "+1 212 555 0201"}])");
  EXPECT_EQ(phones, bob["pPhoneNumber"]) << "the label's row is gone too: its carved copy names it";
  EXPECT_EQ(kit::ParseJson(R"([{"_$!<Home>!$_": "bob@example.com"}])"), bob["pEmail"]);
  EXPECT_EQ(kit::ParseJson(R"([{"label_default": "https://bob.example"}])"), bob["pWebsite"]) << "no label";
  // The street comes first although the city was inserted before it, as its key is 1 and the
  // city's is 2. An address has fixed keys with the label as a value, whereas the other lists use
  // the label itself as the key.
  EXPECT_EQ(kit::ParseJson(R"([{"address": "1 Main St, Springfield", "label_defalut": "_$!<Home>!$_"}])"),
            bob["pAddress"])
      << "entries in key order";
  // The service entry, 'jabber', is left out and the user name alone is shown; the social profile
  // below works the same way.
  EXPECT_EQ(kit::ParseJson(R"([{"_$!<Home>!$_": "bobby"}])"), bob["pIm"]);
  EXPECT_EQ(kit::ParseJson(R"([{"_$!<Home>!$_": "@bob"}])"), bob["pSocialProfile"]);
  // 86400 seconds are one day, hence the second of January 2001.
  EXPECT_EQ(kit::ParseJson(R"([{"_$!<Home>!$_": "01-02-2001 00:00:00"}])"), bob["pDate"]);
  EXPECT_EQ(kit::ParseJson(R"([{"_$!<Mobile>!$_": "Dan"}])"), bob["pRelatedNames"]);

  const Json::Value& cy = out[1];
  EXPECT_EQ("Cy||", Fields(cy, {"pName_first", "pName_last", "pBirthday"}));
  EXPECT_EQ(kit::ParseJson(R"([{"label_default": "555 0300"}])"), cy["pPhoneNumber"])
      << "a live value of the deleted person; its label row never existed";
  EXPECT_EQ(Json::Value(Json::arrayValue), cy["pEmail"]);
}

TEST_F(ShapeContactsTest, ValuesOfAPersonKnownByNoRowidComeAsAContactOfTheirOwn) {
  // Rebuilt from freeblocks: the person without its rowid, its values with
  // their record_id.
  std::string error;
  salvage_search::StoreContent store =
      kit::ContentAfter(Store(), "DELETE FROM ABPerson WHERE ROWID = 2;", salvage_search::ContactTables(), error);
  ASSERT_EQ("", error);
  for (salvage_search::TableContent& table : store.tables) {
    // Marks the carved person rows as having no known rowid and leaves the flag set for the other
    // tables. Bob's values were not deleted here, so they are live rows with record_id 2.
    for (salvage_search::Row& row : table.carved) row.rowidKnown = table.name != "ABPerson";
  }
  const Json::Value out = Shaped(salvage_search::ShapeContacts, store);
  ASSERT_EQ(2u, out.size()) << out.toStyledString();
  EXPECT_EQ("Bob|Stone", Fields(out[0], {"pName_first", "pName_last"}));
  EXPECT_EQ(Json::Value(Json::arrayValue), out[0]["pPhoneNumber"]) << "its values cannot be told";
  // The second contact has no name of its own. It gathers the values of record 2 so that they are
  // not lost, and they are not guessed to be Bob's.
  EXPECT_EQ("||", Fields(out[1], {"pName_first", "pName_last", "pOrganization"}));
  EXPECT_EQ(2u, out[1]["pPhoneNumber"].size()) << "the values of record 2, which no person has now";
  EXPECT_EQ(kit::ParseJson(R"([{"_$!<Home>!$_": "bob@example.com"}])"), out[1]["pEmail"]);
}

}  // namespace
