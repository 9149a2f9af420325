#include "common/SqlText.h"

#include <cctype>
#include <cstring>

namespace {

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsNamePart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The end of a quoted run that starts at `i` (the opening quote) and closes
// with `close`; a doubled closing quote stands for one.
size_t QuotedEnd(const std::string& s, size_t i, char close, bool doubles, std::string* inner) {
  size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == close) {
      if (doubles && j + 1 < s.size() && s[j + 1] == close) {
        if (inner) inner->push_back(close);
        j += 2;
        continue;
      }
      return j + 1;
    }
    if (inner) inner->push_back(s[j]);
    ++j;
  }
  return s.size();
}

const char* const kSymbols2[] = {"||", "<=", ">=", "==", "!=", "<>", "<<", ">>", "->"};

}  // namespace

std::vector<SqlToken> TokenizeSql(const std::string& s) {
  std::vector<SqlToken> tokens;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t end = s.find('\n', i);
      i = end == std::string::npos ? s.size() : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 2;
      continue;
    }
    SqlToken t;
    t.begin = i;
    size_t end = i + 1;
    if (c == '\'') {
      t.kind = SqlTokenKind::kLiteral;
      end = QuotedEnd(s, i, '\'', true, nullptr);
    } else if (c == '"' || c == '`') {
      t.kind = SqlTokenKind::kQuotedName;
      end = QuotedEnd(s, i, static_cast<char>(c), true, &t.name);
    } else if (c == '[') {
      t.kind = SqlTokenKind::kQuotedName;
      end = QuotedEnd(s, i, ']', false, &t.name);
    } else if ((c == 'x' || c == 'X') && i + 1 < s.size() && s[i + 1] == '\'') {
      t.kind = SqlTokenKind::kLiteral;
      end = QuotedEnd(s, i + 1, '\'', true, nullptr);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      t.kind = SqlTokenKind::kLiteral;
      while (end < s.size()) {
        const unsigned char d = static_cast<unsigned char>(s[end]);
        if (std::isalnum(d) || d == '.' || d == '_') {
          ++end;
        } else if ((d == '+' || d == '-') && (s[end - 1] == 'e' || s[end - 1] == 'E')) {
          ++end;
        } else {
          break;
        }
      }
    } else if (IsNameStart(c)) {
      t.kind = SqlTokenKind::kWord;
      while (end < s.size() && IsNamePart(static_cast<unsigned char>(s[end]))) ++end;
      t.name = s.substr(i, end - i);
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      t.kind = SqlTokenKind::kParameter;
      while (end < s.size() && IsNamePart(static_cast<unsigned char>(s[end]))) ++end;
    } else {
      t.kind = SqlTokenKind::kSymbol;
      if (c == '-' && s.compare(i, 3, "->>") == 0) {
        end = i + 3;
      } else {
        for (const char* two : kSymbols2) {
          if (s.compare(i, 2, two) == 0) {
            end = i + 2;
            break;
          }
        }
      }
    }
    t.length = end - i;
    tokens.push_back(std::move(t));
    i = end;
  }
  return tokens;
}

namespace {

bool IsWord(const SqlToken& t, const char* word) { return t.kind == SqlTokenKind::kWord && SameName(t.name, word); }

bool IsSymbol(const std::string& sql, const SqlToken& t, const char* symbol) {
  return t.kind == SqlTokenKind::kSymbol && t.length == std::strlen(symbol) && sql.compare(t.begin, t.length, symbol) == 0;
}

bool IsName(const SqlToken& t) { return t.kind == SqlTokenKind::kWord || t.kind == SqlTokenKind::kQuotedName; }

// Words that end a table's place in a FROM clause; any other bare word
// right after the table is its alias.
bool EndsTableReference(const SqlToken& t) {
  static const char* const kWords[] = {"LEFT",   "RIGHT", "FULL",  "INNER",  "OUTER",     "CROSS",  "NATURAL",
                                       "JOIN",   "ON",    "USING", "WHERE",  "GROUP",     "ORDER",  "HAVING",
                                       "LIMIT",  "WINDOW", "UNION", "EXCEPT", "INTERSECT", "INDEXED", "NOT",
                                       "AS",     "RETURNING"};
  if (t.kind != SqlTokenKind::kWord) return false;
  for (const char* w : kWords) {
    if (SameName(t.name, w)) return true;
  }
  return false;
}

// Words that end a FROM clause at their depth.
bool EndsFromClause(const SqlToken& t) {
  static const char* const kWords[] = {"WHERE", "GROUP",  "ORDER",     "HAVING", "LIMIT",
                                       "WINDOW", "UNION", "EXCEPT", "INTERSECT", "SELECT", "VALUES", "RETURNING"};
  if (t.kind != SqlTokenKind::kWord) return false;
  for (const char* w : kWords) {
    if (SameName(t.name, w)) return true;
  }
  return false;
}

// One table of a FROM clause by token positions.
struct TableSpan {
  SqlTableReference reference;
  size_t first = 0;  // token index of its first name
  size_t last = 0;   // token index of its last token (table or alias)
  bool hinted = false;  // INDEXED BY or NOT INDEXED follows
};

std::vector<TableSpan> FindTables(const std::string& sql, const std::vector<SqlToken>& t) {
  std::vector<TableSpan> tables;
  std::vector<bool> inFrom{false};
  for (size_t i = 0; i < t.size(); ++i) {
    bool starts = false;
    if (IsSymbol(sql, t[i], "(")) {
      inFrom.push_back(false);
    } else if (IsSymbol(sql, t[i], ")")) {
      if (inFrom.size() > 1) inFrom.pop_back();
    } else if (IsWord(t[i], "FROM")) {
      inFrom.back() = true;
      starts = true;
    } else if (IsWord(t[i], "JOIN")) {
      starts = true;
    } else if (IsSymbol(sql, t[i], ",")) {
      starts = inFrom.back();
    } else if (EndsFromClause(t[i])) {
      inFrom.back() = false;
    }
    if (!starts || i + 1 >= t.size() || !IsName(t[i + 1])) continue;

    TableSpan span;
    size_t j = i + 1;
    span.first = j;
    if (j + 2 < t.size() && IsSymbol(sql, t[j + 1], ".") && IsName(t[j + 2])) {
      span.reference.schema = t[j].name;
      span.reference.table = t[j + 2].name;
      j += 3;
    } else {
      span.reference.table = t[j].name;
      j += 1;
    }
    if (j < t.size() && IsSymbol(sql, t[j], "(")) continue;  // a table-valued function
    if (j + 1 < t.size() && IsWord(t[j], "AS") && IsName(t[j + 1])) {
      span.reference.alias = t[j + 1].name;
      j += 2;
    } else if (j < t.size() && IsName(t[j]) && !EndsTableReference(t[j])) {
      span.reference.alias = t[j].name;
      j += 1;
    }
    span.last = j - 1;
    span.hinted = j < t.size() && (IsWord(t[j], "INDEXED") ||
                                   (IsWord(t[j], "NOT") && j + 1 < t.size() && IsWord(t[j + 1], "INDEXED")));
    tables.push_back(std::move(span));
    i = span.last;
  }
  return tables;
}

std::vector<std::string> SplitReference(const std::string& reference) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = reference.find('.', start);
    parts.push_back(reference.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// True when the reference at tokens [first, last] is a whole result column
// without an alias: it stands in a select list between SELECT (or a comma)
// and a comma or FROM.
bool IsBareResultColumn(const std::string& sql, const std::vector<SqlToken>& t, size_t first, size_t last) {
  if (first == 0) return false;
  const SqlToken& before = t[first - 1];
  const bool startsItem = IsWord(before, "SELECT") || IsWord(before, "DISTINCT") || IsWord(before, "ALL") ||
                          IsSymbol(sql, before, ",");
  const bool endsItem = last + 1 >= t.size() || IsSymbol(sql, t[last + 1], ",") || IsWord(t[last + 1], "FROM") ||
                        IsSymbol(sql, t[last + 1], ")");
  if (!startsItem || !endsItem) return false;
  // Back to what opens this list: SELECT at the same depth, not a function's
  // parenthesis or another clause.
  int depth = 0;
  for (size_t k = first; k-- > 0;) {
    if (IsSymbol(sql, t[k], ")")) {
      ++depth;
    } else if (IsSymbol(sql, t[k], "(")) {
      if (depth == 0) return false;
      --depth;
    } else if (depth == 0 && t[k].kind == SqlTokenKind::kWord) {
      if (SameName(t[k].name, "SELECT")) return true;
      if (EndsFromClause(t[k]) || SameName(t[k].name, "FROM") || SameName(t[k].name, "ON") ||
          SameName(t[k].name, "BY") || SameName(t[k].name, "WHEN") || SameName(t[k].name, "THEN") ||
          SameName(t[k].name, "ELSE") || SameName(t[k].name, "CASE")) {
        return false;
      }
    }
  }
  return false;
}

// Where a token stands in the statement's outermost select: the clause,
// and for an ON clause whether it joins with LEFT and which table it joins.
enum class Clause { kNone, kResult, kFrom, kOn, kWhere, kGroup, kHaving, kOrder, kOther };

struct TokenPlace {
  Clause clause = Clause::kNone;
  bool leftJoin = false;
  size_t table = 0;  // index into the spans, for kOn
};

// Words an expression may hold that name no column.
bool IsExpressionWord(const SqlToken& t) {
  static const char* const kWords[] = {
      "SELECT", "FROM",    "WHERE",   "AND",     "OR",      "NOT",    "NULL",   "IS",     "IN",      "LIKE",
      "GLOB",   "REGEXP",  "MATCH",   "ESCAPE",  "BETWEEN", "EXISTS", "CASE",   "WHEN",   "THEN",    "ELSE",
      "END",    "AS",      "CAST",    "COLLATE", "NOCASE",  "BINARY", "RTRIM",  "DISTINCT", "ALL",   "ASC",
      "DESC",   "BY",      "GROUP",   "ORDER",   "HAVING",  "LIMIT",  "OFFSET", "ON",     "JOIN",    "LEFT",
      "RIGHT",  "FULL",    "INNER",   "OUTER",   "CROSS",   "NATURAL", "USING", "TRUE",   "FALSE",   "ISNULL",
      "NOTNULL", "INDEXED", "UNION",  "EXCEPT",  "INTERSECT", "VALUES"};
  if (t.kind != SqlTokenKind::kWord) return false;
  for (const char* w : kWords) {
    if (SameName(t.name, w)) return true;
  }
  return false;
}

// The place of every token: a token inside parentheses takes the place of
// the parenthesis that opens at the outermost level.
std::vector<TokenPlace> PlacesOf(const std::string& sql, const std::vector<SqlToken>& t,
                                 const std::vector<TableSpan>& tables, std::vector<int>& depth) {
  depth.assign(t.size(), 0);
  for (size_t i = 0, d = 0; i < t.size(); ++i) {
    if (IsSymbol(sql, t[i], ")") && d > 0) --d;
    depth[i] = static_cast<int>(d);
    if (IsSymbol(sql, t[i], "(")) ++d;
  }
  std::vector<TokenPlace> places(t.size());
  TokenPlace place;
  bool left = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (depth[i] == 0) {
      if (IsWord(t[i], "SELECT")) {
        place = TokenPlace{Clause::kResult};
      } else if (IsWord(t[i], "FROM") || (IsSymbol(sql, t[i], ",") &&
                                          (place.clause == Clause::kFrom || place.clause == Clause::kOn))) {
        place = TokenPlace{Clause::kFrom};
        left = false;
      } else if (IsWord(t[i], "LEFT")) {
        left = true;
      } else if (IsWord(t[i], "JOIN")) {
        place = TokenPlace{Clause::kFrom};
      } else if (IsWord(t[i], "INNER") || IsWord(t[i], "CROSS") || IsWord(t[i], "NATURAL")) {
        left = false;
      } else if (IsWord(t[i], "ON")) {
        place = TokenPlace{Clause::kOn, left};
        for (size_t k = tables.size(); k-- > 0;) {
          if (depth[tables[k].first] == 0 && tables[k].last < i) {
            place.table = k;
            break;
          }
        }
        left = false;
      } else if (IsWord(t[i], "WHERE")) {
        place = TokenPlace{Clause::kWhere};
      } else if (IsWord(t[i], "GROUP")) {
        place = TokenPlace{Clause::kGroup};
      } else if (IsWord(t[i], "HAVING")) {
        place = TokenPlace{Clause::kHaving};
      } else if (IsWord(t[i], "ORDER")) {
        place = TokenPlace{Clause::kOrder};
      } else if (IsWord(t[i], "USING") || IsWord(t[i], "LIMIT") || IsWord(t[i], "WINDOW") ||
                 IsWord(t[i], "VALUES")) {
        place = TokenPlace{Clause::kOther};
      } else if (IsWord(t[i], "UNION") || IsWord(t[i], "EXCEPT") || IsWord(t[i], "INTERSECT")) {
        place = TokenPlace{Clause::kNone};
      }
    }
    places[i] = place;
  }
  return places;
}

// True when reading the reference at token `k` as NULL only empties fields
// of the rows the statement gives, and never decides which rows come. NULL
// in a WHERE, GROUP BY or HAVING clause, in the ON of an inner join, or in a
// table the FROM clause builds would silently drop or merge rows (a
// "flag = 1" filter then keeps none): such a statement stays as it is and
// fails to prepare, as a store without a needed column did before. In the
// ON of a LEFT JOIN, NULL leaves the joined table's fields empty; that holds
// unless a clause that decides the rows reads that table (or a table
// joined through it), or names a column without its table.
bool NullOnlyEmptiesFields(const std::string& sql, const std::vector<SqlToken>& t, const std::vector<TableSpan>& tables,
                           size_t k) {
  std::vector<int> depth;
  const std::vector<TokenPlace> places = PlacesOf(sql, t, tables, depth);
  const TokenPlace& at = places[k];
  if (at.clause == Clause::kResult || at.clause == Clause::kOrder) return true;
  if (at.clause != Clause::kOn || !at.leftJoin) return false;

  auto nameOf = [&](size_t span) {
    const SqlTableReference& r = tables[span].reference;
    return r.alias.empty() ? r.table : r.alias;
  };
  auto inTable = [&](size_t i) {
    for (const TableSpan& span : tables) {
      if (i >= span.first && i <= span.last) return true;
    }
    return false;
  };
  // The tables whose fields come out NULL: the joined one, and every one
  // LEFT JOINed on it later.
  std::vector<std::string> nulled{nameOf(at.table)};
  auto namesNulled = [&](size_t i) {
    if (!IsName(t[i]) || i + 1 >= t.size() || !IsSymbol(sql, t[i + 1], ".")) return false;
    if (i > 0 && IsSymbol(sql, t[i - 1], ".")) return false;
    for (const std::string& name : nulled) {
      if (SameName(t[i].name, name)) return true;
    }
    return false;
  };
  for (size_t i = k + 1; i < t.size(); ++i) {
    if (places[i].clause != Clause::kOn || !places[i].leftJoin || places[i].table == at.table) continue;
    if (!namesNulled(i)) continue;
    const std::string name = nameOf(places[i].table);
    bool known = false;
    for (const std::string& n : nulled) known = known || SameName(n, name);
    if (!known) nulled.push_back(name);
  }
  for (size_t i = 0; i < t.size(); ++i) {
    const TokenPlace& p = places[i];
    const bool decides = p.clause == Clause::kWhere || p.clause == Clause::kGroup || p.clause == Clause::kHaving ||
                         p.clause == Clause::kOther || (p.clause == Clause::kOn && !p.leftJoin) ||
                         (p.clause == Clause::kFrom && depth[i] > 0);
    if (!decides || !IsName(t[i]) || inTable(i)) continue;
    if (namesNulled(i)) return false;
    const bool qualifier = i + 1 < t.size() && IsSymbol(sql, t[i + 1], ".");
    const bool qualified = i > 0 && IsSymbol(sql, t[i - 1], ".");
    const bool call = i + 1 < t.size() && IsSymbol(sql, t[i + 1], "(");
    const bool alias = i > 0 && IsWord(t[i - 1], "AS");
    if (!qualifier && !qualified && !call && !alias && !IsExpressionWord(t[i])) return false;
  }
  return true;
}

std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::vector<SqlTableReference> SqlTableReferences(const std::string& sql) {
  std::vector<SqlTableReference> out;
  for (TableSpan& span : FindTables(sql, TokenizeSql(sql))) out.push_back(std::move(span.reference));
  return out;
}

std::string SqlWithNullColumn(const std::string& sql, const std::string& reference, int offset) {
  const std::vector<std::string> parts = SplitReference(reference);
  if (parts.empty() || parts.back().empty()) return sql;
  const std::vector<SqlToken> t = TokenizeSql(sql);
  const std::vector<TableSpan> tables = FindTables(sql, t);
  auto inTableReference = [&](size_t k) {
    for (const TableSpan& span : tables) {
      if (k >= span.first && k <= span.last) return true;
    }
    return false;
  };

  struct Match {
    size_t first;
    size_t last;
  };
  std::vector<Match> matches;
  const size_t width = parts.size() * 2 - 1;  // names and the dots between them
  for (size_t k = 0; k + width <= t.size(); ++k) {
    bool same = true;
    for (size_t p = 0; p < parts.size() && same; ++p) {
      const SqlToken& name = t[k + p * 2];
      same = IsName(name) && SameName(name.name, parts[p]);
      if (same && p + 1 < parts.size()) same = IsSymbol(sql, t[k + p * 2 + 1], ".");
    }
    if (!same) continue;
    const size_t last = k + width - 1;
    if (k > 0 && IsSymbol(sql, t[k - 1], ".")) continue;  // the tail of a longer name
    if (last + 1 < t.size() && (IsSymbol(sql, t[last + 1], ".") || IsSymbol(sql, t[last + 1], "("))) continue;
    if (k > 0 && IsWord(t[k - 1], "AS")) continue;  // an alias being named
    if (inTableReference(k)) continue;
    matches.push_back({k, last});
  }
  if (offset >= 0) {
    for (const Match& m : matches) {
      if (t[m.first].begin == static_cast<size_t>(offset)) {
        matches = {m};
        break;
      }
    }
  }
  if (matches.empty()) return sql;
  for (const Match& m : matches) {
    if (!NullOnlyEmptiesFields(sql, t, tables, m.first)) return sql;
  }

  std::string out = sql;
  for (size_t m = matches.size(); m-- > 0;) {
    const size_t begin = t[matches[m].first].begin;
    const size_t end = t[matches[m].last].begin + t[matches[m].last].length;
    std::string replacement = "NULL";
    if (IsBareResultColumn(sql, t, matches[m].first, matches[m].last)) {
      replacement += " AS " + QuotedName(parts.back());
    }
    out.replace(begin, end - begin, replacement);
  }
  return out;
}

std::string SqlWithoutIndexes(const std::string& sql) {
  const std::vector<SqlToken> t = TokenizeSql(sql);
  std::string out = sql;
  const std::vector<TableSpan> tables = FindTables(sql, t);
  for (size_t i = tables.size(); i-- > 0;) {
    if (tables[i].hinted) continue;
    const SqlToken& last = t[tables[i].last];
    out.insert(last.begin + last.length, " NOT INDEXED");
  }
  return out;
}
