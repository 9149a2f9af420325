// Values of deleted records take the readers' forms: the same text SQLite
// gives the readers' expressions on the same value, in any time zone.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kit/TestKit.h"
#include "decode/TextClean.h"
#include "search/ValueForms.h"

namespace {

using salvage_search::Value;
using salvage_search::ValueForms;

// What SQLite gives for `sql` with `value` bound as ?1 ("" for NULL).
std::string Sqlite(sqlite3* db, const char* sql, const Value& value) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql, -1, &st, nullptr));
  salvage_search::BindValue(st, 1, value);
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

class ValueFormsAsSqlite : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db_)); }
  void TearDown() override {
    sqlite3_close(db_);
    kit::PinTimeZoneUtc();
  }
  sqlite3* db_ = nullptr;
};

TEST_F(ValueFormsAsSqlite, DatesInEveryZone) {
  // Zones with daylight saving time, half and quarter hours, and none;
  // written out so that no zone files are needed.
  const char* zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0545>-5:45",
                         "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<-03>3"};
  std::vector<Value> values = {
      Value::Integer(0), Value::Integer(5), Value::Integer(999999999), Value::Integer(1000000000),
      Value::Integer(631152000000000000), Value::Integer(631152000), Value::Integer(-5),
      Value::Integer(-631152000000000000), Value::Integer(INT64_MAX), Value::Integer(2147385599),
      Value::Integer(2147385600), Value::Integer(-1), Value::Real(631152000.75), Value::Text("631152000"),
      Value::Text("x"), Value::Blob("12"), Value()};
  // Around daylight saving changes (New York, Berlin) and at random.
  for (int64_t at : {1710054000LL, 1730613600LL, 1711846800LL, 1729990800LL}) {
    for (int64_t d = -7200; d <= 7200; d += 900) values.push_back(Value::Integer(at + d));
  }
  std::mt19937_64 random(1227);
  for (int i = 0; i < 300; ++i) {
    values.push_back(Value::Integer(static_cast<int64_t>(random() % 2200000000ULL)));
    values.push_back(Value::Integer(static_cast<int64_t>(random() >> 1)));
  }
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    ValueForms forms;
    ASSERT_TRUE(forms.ok());
    for (const Value& value : values) {
      SCOPED_TRACE(value.kind == Value::kInteger ? std::to_string(value.integer) : value.bytes);
      EXPECT_EQ(Sqlite(db_,
                       "SELECT strftime('%m-%d-%Y %H:%M:%S', substr(?1, 1, 9) + 0978307200, 'unixepoch', 'localtime')",
                       value),
                forms.MessageDate(value));
      EXPECT_EQ(Sqlite(db_, "SELECT strftime('%m-%d-%Y %H:%M:%S', ?1, 'unixepoch', 'localtime')", value),
                forms.UnixDate(value));
    }
  }
}

TEST_F(ValueFormsAsSqlite, CallAddressesWithoutBlanksDashesAndBrackets) {
  ValueForms forms;
  std::vector<Value> values = {Value::Text("+1 (212) 555-0123"), Value::Text(" - ( ) "), Value::Text(""),
                               Value::Text(std::string("12 3\0-4 5", 9)), Value::Text("\xff(\xc3\xa9)-\x01x"),
                               Value::Blob("(0) 1-2"), Value::Integer(-12), Value::Real(-1.5), Value()};
  std::mt19937 random(1228);
  const char pieces[] = {' ', '-', '(', ')', '1', 'a', '\0', '\x7f', '\xe2', '\x82', '\xac', '\t', '\x05'};
  for (int i = 0; i < 500; ++i) {
    std::string text(random() % 20, ' ');
    for (char& c : text) c = pieces[random() % sizeof pieces];
    values.push_back(i % 2 ? Value::Text(text) : Value::Blob(text));
  }
  for (const Value& value : values) {
    // What a reader's column text gives: cut at a NUL, then cleaned.
    std::string expected = Sqlite(
        db_, "SELECT replace(replace(replace(replace(?1, ' ', ''), '-', ''), '(', ''), ')', '')", value);
    expected = salvage_decode::CleanText(expected.data(), expected.size());
    EXPECT_EQ(expected, forms.CallAddress(value));
  }
}

}  // namespace
