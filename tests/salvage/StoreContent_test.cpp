#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/ShapeCommon.h"
#include "search/StoreContent.h"

namespace {

using salvage_search::PickDeleted;
using salvage_search::Row;
using salvage_search::RowIndex;
using salvage_search::RowsByKey;
using salvage_search::TableContent;
using salvage_search::Value;
using salvage_search::ValueForms;

Row Make(int64_t rowid, std::vector<Value> values) {
  Row row;
  row.rowid = rowid;
  row.values = std::move(values);
  return row;
}

Row Unknown(std::vector<Value> values) {
  Row row = Make(0, std::move(values));
  row.rowidKnown = false;
  return row;
}

// The rowids (or "?" for an unknown one) and first values of `rows`.
template <typename Rows>
std::string Describe(const Rows& rows) {
  std::string out;
  for (const Row* row : rows) {
    if (!out.empty()) out += ",";
    out += (row->rowidKnown ? std::to_string(row->rowid) : std::string("?")) + ":" +
           (row->values.empty() ? std::string() : row->values[0].bytes);
  }
  return out;
}

// A table's live rows come in rowid order from an intact b-tree, in any
// order from a damaged one: look-ups by rowid answer the same either way.
TEST(RowIndexTest, FindsLiveRowsFirstThenDeletedOnesInAnyLiveOrder) {
  struct Case {
    const char* name;
    std::vector<int64_t> liveOrder;
  };
  const Case cases[] = {
      {"rowid order", {1, 3, 3, 7}},
      {"damaged order", {7, 3, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableContent table;
    table.name = "t";
    table.columns = {"name"};
    int copy = 0;
    for (int64_t rowid : c.liveOrder) {
      // The first row of a repeated rowid is the one a look-up gives.
      table.live.push_back(Make(rowid, {Value::Text("live" + std::to_string(rowid) + (rowid == 3 ? "#" + std::to_string(copy++) : ""))}));
    }
    table.carved = {Make(3, {Value::Text("old3")}), Make(5, {Value::Text("gone5")}), Unknown({Value::Text("lost")})};
    RowIndex index(&table);

    ASSERT_NE(index.Find(1), nullptr);
    EXPECT_EQ(index.Find(1)->values[0].bytes, "live1");
    ASSERT_NE(index.Live(3), nullptr);
    EXPECT_EQ(index.Live(3)->values[0].bytes, "live3#0");
    EXPECT_EQ(index.Find(3), index.Live(3));  // a live row hides its older copy
    ASSERT_NE(index.Find(5), nullptr);
    EXPECT_EQ(index.Find(5)->values[0].bytes, "gone5");
    EXPECT_EQ(index.Live(5), nullptr);
    EXPECT_EQ(index.Find(7), index.Live(7));
    EXPECT_EQ(index.Find(2), nullptr);
    EXPECT_EQ(index.Find(8), nullptr);
    EXPECT_EQ(index.Find(-1), nullptr);
    EXPECT_EQ(Describe(index.deleted()), "3:old3,5:gone5,?:lost");
  }
}

TEST(RowIndexTest, ALiveCopyIsNoDeletedRecordWhateverTheLiveOrder) {
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "rowid order" : "damaged order");
    TableContent table;
    table.columns = {"name", "n"};
    table.live = {Make(2, {Value::Text("b"), Value::Integer(2)}), Make(9, {Value::Text("i"), Value::Integer(9)})};
    if (!sorted) std::swap(table.live[0], table.live[1]);
    table.carved = {Make(9, {Value::Text("i"), Value::Integer(9)}),   // the live row itself
                    Make(9, {Value::Text("i"), Value::Integer(8)}),   // an older version of it
                    Make(2, {Value::Text("b")})};                     // a part of the live row
    EXPECT_EQ(Describe(RowIndex(&table).deleted()), "9:i");
  }
}

TEST(RowsByKeyTest, GroupsLiveRowsThenDeletedOnesEachInTableOrder) {
  TableContent table;
  table.columns = {"name", "owner"};
  table.live = {Make(1, {Value::Text("a"), Value::Integer(20)}), Make(2, {Value::Text("b"), Value::Integer(10)}),
                Make(3, {Value::Text("c"), Value::Text("10")}),  // no integer key: in no group
                Make(4, {Value::Text("d"), Value::Integer(20)}), Make(5, {Value::Text("e")})};
  table.carved = {Make(8, {Value::Text("h"), Value::Integer(20)}), Unknown({Value::Text("x"), Value::Integer(10)}),
                  Make(6, {Value::Text("f"), Value::Integer(-3)})};
  RowIndex index(&table);
  RowsByKey byOwner(index, "owner");
  EXPECT_EQ(Describe(byOwner.Of(20)), "1:a,4:d,8:h");
  EXPECT_EQ(Describe(byOwner.Of(10)), "2:b,?:x");
  EXPECT_EQ(Describe(byOwner.Of(-3)), "6:f");
  EXPECT_TRUE(byOwner.Of(0).empty());
  EXPECT_TRUE(byOwner.Of(11).empty());
  EXPECT_EQ(byOwner.Of(20).size(), 3u);
  EXPECT_EQ(byOwner.Of(20).front()->rowid, 1);

  EXPECT_TRUE(RowsByKey(index, "no_such_column").Of(20).empty());
  EXPECT_TRUE(RowsByKey(RowIndex(), "owner").Of(20).empty());
}

// A live identity counts in the form the readers give it (cleaned text),
// whether its stored bytes needed cleaning or not.
TEST(PickDeletedTest, LiveIdentitiesCountAsTheirCleanedText) {
  struct Case {
    const char* name;
    Value live;
    bool deletedStays;
  };
  const Case cases[] = {
      {"the same text", Value::Text("G-1"), false},
      {"the same bytes as a blob", Value::Blob("G-1"), false},
      {"a control character the cleaning drops", Value::Text(std::string("G-\x01" "1")), false},
      {"a text cut at a NUL", Value::Text(std::string("G-1\0tail", 8)), false},
      {"malformed UTF-8 the cleaning drops", Value::Text("G-\xff" "1"), false},
      {"another text", Value::Text("G-2"), true},
      {"a tab the cleaning keeps", Value::Text("G-\t1"), true},
      {"a number", Value::Integer(1), true},
      {"null", Value(), true},
  };
  ValueForms forms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableContent table;
    table.columns = {"guid"};
    table.live = {Make(1, {c.live})};
    table.carved = {Make(2, {Value::Text("G-1")}), Make(3, {Value::Text("")}), Make(4, {Value::Integer(1)})};
    RowIndex index(&table);
    // A number's text is its digits: a live 1 takes the deleted 1 out.
    const std::string expected = std::string(c.deletedStays ? "2:G-1," : "") + "3:" +
                                 (c.live.kind == Value::kInteger ? "" : ",4:");
    EXPECT_EQ(Describe(PickDeleted(index, "guid", forms)), expected);
  }
}

}  // namespace
