/*
 * Checks how a leading country code is cut from a phone number, and the table that holds those
 * codes. The first tests hand strings to EraseArea, which edits them in place: chosen numbers
 * first, then each distinct code in g_CountryCode, then codes the table lacks. The later tests
 * read the same global table for its row counts, order and lookups, and run test_country_code,
 * whose files land in the current directory.
 */
#include "drivers/CountryCode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// A cut needs at least one character after the code. "+1284" therefore stays whole: it does not
// fall back to "+1" and become "284". Only the first "+" is tried, so "++44123" is left alone, and
// a space ends the digits, so "+1 284 555" loses just "+1".
TEST(EraseArea, CutsTheLongestKnownCode) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"+8612345678901", "12345678901"},
      {"+12125550123", "2125550123"},
      {"+12845550123", "5550123"},  // +1284 wins over +1
      {"+14815550123", "5550123"},
      {"+76543", "6543"},
      {"+2125550", "5550"},
      {"x+44123", "123"},  // the text before the "+" goes too
      {"+441", "1"},
      {"+376 12", " 12"},
      {"(+86) 138", ") 138"},
      {"+86-138", "-138"},
      {"+1 284 555", " 284 555"},
      {"+8612345678901+44123", "12345678901+44123"},
      {"+1284", "+1284"},  // nothing follows the code
      {"+44", "+44"},
      {"++44123", "++44123"},
      {"+0123", "+0123"},
      {"+999", "+999"},
      {"+28", "+28"},
      {"008612345678901", "008612345678901"},
      {"", ""},
      {"+", "+"},
      {"abc+", "abc+"},
      {std::string("12\0+44123", 9), std::string("12\0+44123", 9)},  // "+" after a NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::string number = c.before;
    CCountryCode::EraseArea(number);
    EXPECT_EQ(c.after, number);
  }
}

TEST(EraseArea, RecognisesExactlyTheTableCodes) {
  std::set<std::string> areas;
  // Countries can share a code, so the set keeps one entry for each distinct code.
  for (const tagCountryCode& row : g_CountryCode) areas.insert(row.area);
  ASSERT_EQ(229u, areas.size());
  for (const std::string& area : areas) {
    SCOPED_TRACE(area);
    // The "x" gives the code something to stand before, and as a non-digit it cannot turn a short
    // code into a longer one.
    std::string number = area + "x";
    CCountryCode::EraseArea(number);
    EXPECT_EQ("x", number);
  }
  // Every other code of one to four digits is left alone, apart from those
  // that begin with a shorter known code.
  for (int value = 1; value < 10000; ++value) {
    std::string code = "+" + std::to_string(value);
    if (areas.count(code)) continue;
    bool hasKnownPrefix = false;
    // Starts at the "+" and one digit. "+1285" is skipped because "+1" is known and would rightly
    // be cut from it.
    for (size_t n = 2; n < code.size(); ++n) hasKnownPrefix |= areas.count(code.substr(0, n)) > 0;
    if (hasKnownPrefix) continue;
    std::string number = code + "x";
    CCountryCode::EraseArea(number);
    ASSERT_EQ(code + "x", number);
  }
}

TEST(CountryTable, HasTheRowsCountriesAndCodesItShould) {
  std::set<std::string> countries, mccs, areas;
  int withoutMcc = 0;
  for (int i = 0; i < kCountryCodeRows; ++i) {
    const tagCountryCode& row = g_CountryCode[i];
    SCOPED_TRACE(row.country);
    countries.insert(row.country);
    areas.insert(row.area);
    // "---" marks a row without an MCC; it is counted apart so that the set holds real codes only.
    if (row.mcc == "---") {
      ++withoutMcc;
    } else {
      mccs.insert(row.mcc);
    }
    ASSERT_EQ(2u, row.country.size());
    ASSERT_EQ('+', row.area[0]);
    EXPECT_FALSE(row.name_zh.empty());
    EXPECT_FALSE(row.name_en.empty());
    if (i > 0) {
      // Equal neighbours are allowed: 234 distinct MCCs and 19 rows without one make at least 253
      // rows for 242 countries, so some countries repeat.
      EXPECT_LE(g_CountryCode[i - 1].country, row.country);
    }
  }
  EXPECT_EQ(242u, countries.size());
  EXPECT_EQ(234u, mccs.size());
  EXPECT_EQ(229u, areas.size());
  EXPECT_EQ(19, withoutMcc);
}

// Only the first two letters or three digits count, so "ADX" finds AD and "2021" finds 202. Lower
// case, short input, null and the "---" marker all give an empty code.
TEST(CountryTable, LooksUpByCountryAndMcc) {
  struct Case {
    const char* input;
    bool byMcc;
    std::string area;
  };
  const Case cases[] = {
      {"AD", false, "+376"}, {"ADX", false, "+376"}, {"US", false, "+1"},
      {"GG", false, "+1481"}, {"ad", false, ""},   {"A", false, ""},
      {"ZZ", false, ""},     {"1D", false, ""},     {"", false, ""},
      {nullptr, false, ""},  {"202", true, "+30"},  {"2021", true, "+30"},
      {"340", true, "+590"}, {"425", true, "+972"}, {"316", true, "+1"},
      {"235", true, "+44"},  {"200", true, ""},     {"299", true, ""},
      {"390", true, ""},     {"20", true, ""},      {"802", true, ""},
      {"102", true, ""},     {"2a2", true, ""},     {"---", true, ""},
      {nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input ? c.input : "(null)");
    EXPECT_EQ(c.area, c.byMcc ? CCountryCode::MCC2Area(c.input) : CCountryCode::Country2Area(c.input));
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CountryTable, DiagnosticWritesOnlyTheMccMismatches) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("country_code_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  // The diagnostic writes to relative names, so the process moves into a folder of its own for the
  // call and back before the checks.
  fs::current_path(dir);
  std::ofstream(dir / "country.txt") << "stale\n";  // emptied, not appended to
  test_country_code();
  fs::current_path(old);

  EXPECT_EQ("", ReadFile(dir / "country.txt"));
  EXPECT_EQ("", ReadFile(dir / "area.txt"));
  std::string mcc = ReadFile(dir / "mcc.txt");
  std::istringstream lines(mcc);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  // 19 rows without an MCC look up to an empty code, and MQ and PS share an MCC with a row of
  // another code: 19 + 2 = 21.
  EXPECT_EQ(21, count);
  EXPECT_NE(std::string::npos,
            mcc.find("{\"340\", \"MQ\", \"+596\", \"馬提尼克 (法國)\", \"Martinique\"}------\"+590\"\n"));
  EXPECT_NE(std::string::npos,
            mcc.find("{\"425\", \"PS\", \"+970\", \"巴勒斯坦\", \"Palestinian\"}------\"+972\"\n"));
  EXPECT_NE(std::string::npos,
            mcc.find("{\"---\", \"GG\", \"+1481\", \"根西岛\", \"Guernsey\"}------\"\"\n"));
  fs::remove_all(dir);
}

}  // namespace
