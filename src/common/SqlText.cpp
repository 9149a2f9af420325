#include "common/SqlText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/SqliteRows.h"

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
  size_t name = 0;   // token index of the table's name
  size_t last = 0;   // token index of its last token (table or alias)
  int depth = 0;     // parentheses around it: 0 in the outermost select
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
    span.depth = static_cast<int>(inFrom.size()) - 1;
    if (j + 2 < t.size() && IsSymbol(sql, t[j + 1], ".") && IsName(t[j + 2])) {
      span.reference.schema = t[j].name;
      span.reference.table = t[j + 2].name;
      span.name = j + 2;
      j += 3;
    } else {
      span.reference.table = t[j].name;
      span.name = j;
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
      replacement += " AS " + QuoteSqlIdentifier(parts.back());
    }
    out.replace(begin, end - begin, replacement);
  }
  return out;
}

std::string SqlWithoutIndexes(const std::string& sql) {
  const std::vector<TableSpan> tables = FindTables(sql, TokenizeSql(sql));
  std::vector<size_t> all(tables.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return SqlWithoutIndexesOn(sql, all);
}

std::string SqlWithoutIndexesOn(const std::string& sql, const std::vector<size_t>& positions) {
  const std::vector<SqlToken> t = TokenizeSql(sql);
  std::string out = sql;
  const std::vector<TableSpan> tables = FindTables(sql, t);
  for (size_t i = tables.size(); i-- > 0;) {
    if (tables[i].hinted || std::find(positions.begin(), positions.end(), i) == positions.end()) continue;
    const SqlToken& last = t[tables[i].last];
    out.insert(last.begin + last.length, " NOT INDEXED");
  }
  return out;
}

namespace {

// The parentheses around every token (an opening or closing one counts
// outside itself), and whether the token lies in a subquery: inside
// parentheses that open with SELECT, VALUES or WITH.
void NestingOf(const std::string& sql, const std::vector<SqlToken>& t, std::vector<int>& depth,
               std::vector<bool>& inSubquery) {
  depth.assign(t.size(), 0);
  inSubquery.assign(t.size(), false);
  std::vector<bool> open;  // per open parenthesis: it opens a subquery
  int subqueries = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (IsSymbol(sql, t[i], ")") && !open.empty()) {
      if (open.back()) --subqueries;
      open.pop_back();
    }
    depth[i] = static_cast<int>(open.size());
    inSubquery[i] = subqueries > 0;
    if (IsSymbol(sql, t[i], "(")) {
      const bool query = i + 1 < t.size() &&
                         (IsWord(t[i + 1], "SELECT") || IsWord(t[i + 1], "VALUES") || IsWord(t[i + 1], "WITH"));
      open.push_back(query);
      if (query) ++subqueries;
    }
  }
}

// One table of the outermost FROM clause with the join that brings it.
struct Join {
  size_t op = 0;       // first token of its join operator (FROM for the first table)
  size_t end = 0;      // one past its last token (its ON clause included)
  size_t table = 0;    // index into the spans
  bool left = false;   // LEFT [OUTER] JOIN
};

// The outermost select's FROM clause. `plain` when it holds only named
// tables joined by commas, inner or LEFT joins with ON (no subquery or
// function in it, no USING, NATURAL, RIGHT or FULL join).
struct OutermostFrom {
  bool plain = false;
  size_t from = 0;  // token index of FROM
  std::vector<Join> joins;
};

bool IsJoinWord(const SqlToken& t) {
  static const char* const kWords[] = {"NATURAL", "LEFT", "RIGHT", "FULL", "OUTER", "INNER", "CROSS", "JOIN"};
  if (t.kind != SqlTokenKind::kWord) return false;
  for (const char* w : kWords) {
    if (SameName(t.name, w)) return true;
  }
  return false;
}

OutermostFrom ReadOutermostFrom(const std::string& sql, const std::vector<SqlToken>& t,
                                const std::vector<TableSpan>& tables, const std::vector<int>& depth) {
  OutermostFrom f;
  if (t.empty() || !IsWord(t[0], "SELECT")) return f;
  size_t from = 1;
  while (from < t.size() && !(depth[from] == 0 && (IsWord(t[from], "FROM") || EndsFromClause(t[from])))) ++from;
  if (from >= t.size() || !IsWord(t[from], "FROM")) return f;
  f.from = from;
  size_t end = from + 1;
  while (end < t.size() && !(depth[end] == 0 && EndsFromClause(t[end]))) ++end;

  size_t k = from;
  while (k < end) {
    Join join;
    join.op = k;
    size_t n = k + 1;
    if (k != from && !IsSymbol(sql, t[k], ",")) {
      n = k;
      bool other = false;
      for (; n < end && IsJoinWord(t[n]) && !IsWord(t[n], "JOIN"); ++n) {
        if (IsWord(t[n], "LEFT")) {
          join.left = true;
        } else if (!IsWord(t[n], "INNER") && !IsWord(t[n], "CROSS") && !IsWord(t[n], "OUTER")) {
          other = true;  // NATURAL, RIGHT, FULL
        }
      }
      if (other || n >= end || !IsWord(t[n], "JOIN")) return f;
      ++n;
    }
    size_t span = tables.size();
    for (size_t s = 0; s < tables.size(); ++s) {
      if (tables[s].depth == 0 && tables[s].first == n) span = s;
    }
    if (span == tables.size()) return f;  // a subquery or a function, not a table
    join.table = span;
    size_t m = tables[span].last + 1;
    if (m < end && IsWord(t[m], "INDEXED")) {
      m += 3;  // INDEXED BY name
    } else if (m + 1 < end && IsWord(t[m], "NOT") && IsWord(t[m + 1], "INDEXED")) {
      m += 2;
    }
    if (m < end && IsWord(t[m], "ON")) {
      ++m;
      while (m < end && !(depth[m] == 0 && (IsSymbol(sql, t[m], ",") || IsJoinWord(t[m])))) ++m;
    } else if (m < end && !IsSymbol(sql, t[m], ",") && !IsJoinWord(t[m])) {
      return f;  // USING, or what this reading does not know
    }
    join.end = std::min(m, end);
    f.joins.push_back(join);
    k = join.end;
  }
  f.plain = !f.joins.empty();
  return f;
}

// True when every row of the outermost select is one row of its joined
// tables: no DISTINCT, grouping, aggregate, window, limit or compound
// select folds, cuts or adds rows.
bool RowsAreJoinRows(const std::string& sql, const std::vector<SqlToken>& t, const std::vector<int>& depth,
                     const std::vector<bool>& inSubquery) {
  static const char* const kAggregates[] = {"count", "sum", "total", "avg", "min", "max", "group_concat",
                                            "string_agg"};
  if (t.size() > 1 && (IsWord(t[1], "DISTINCT"))) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (inSubquery[i]) continue;
    if (depth[i] == 0 && (IsWord(t[i], "GROUP") || IsWord(t[i], "HAVING") || IsWord(t[i], "LIMIT") ||
                          IsWord(t[i], "WINDOW") || IsWord(t[i], "UNION") || IsWord(t[i], "EXCEPT") ||
                          IsWord(t[i], "INTERSECT") || IsWord(t[i], "VALUES"))) {
      return false;
    }
    if (IsWord(t[i], "OVER") || IsWord(t[i], "FILTER")) return false;
    if (t[i].kind == SqlTokenKind::kWord && i + 1 < t.size() && IsSymbol(sql, t[i + 1], "(")) {
      for (const char* a : kAggregates) {
        if (SameName(t[i].name, a)) return false;
      }
    }
  }
  return true;
}

// One statement read once: its tokens, tables, nesting and outermost FROM.
struct ReadSelect {
  explicit ReadSelect(const std::string& sql) : t(TokenizeSql(sql)), tables(FindTables(sql, t)) {
    NestingOf(sql, t, depth, inSubquery);
    from = ReadOutermostFrom(sql, t, tables, depth);
  }
  std::vector<SqlToken> t;
  std::vector<TableSpan> tables;
  std::vector<int> depth;
  std::vector<bool> inSubquery;
  OutermostFrom from;
};

std::string NameOf(const TableSpan& span) {
  return span.reference.alias.empty() ? span.reference.table : span.reference.alias;
}

}  // namespace

std::vector<SqlFromTable> SqlFromTables(const std::string& sql) {
  const ReadSelect read(sql);
  const std::vector<TableSpan>& tables = read.tables;
  const OutermostFrom& from = read.from;
  std::vector<SqlFromTable> out;
  for (size_t i = 0; i < tables.size(); ++i) {
    SqlFromTable table;
    table.reference = tables[i].reference;
    table.name = NameOf(tables[i]);
    table.outermost = tables[i].depth == 0;
    for (const Join& join : from.joins) {
      if (from.plain && join.table == i) table.leftJoined = join.left;
    }
    out.push_back(std::move(table));
  }
  return out;
}

std::string SqlReadingTableFrom(const std::string& sql, size_t position, const std::string& schema,
                                const std::string& table) {
  const std::vector<SqlToken> t = TokenizeSql(sql);
  const std::vector<TableSpan> tables = FindTables(sql, t);
  if (position >= tables.size()) return sql;
  const TableSpan& span = tables[position];
  std::string replacement = (schema.empty() ? "" : QuoteSqlIdentifier(schema) + ".") + QuoteSqlIdentifier(table);
  // Under its own name, so that the statement's references still find it.
  if (span.reference.alias.empty()) replacement += " AS " + sql.substr(t[span.name].begin, t[span.name].length);
  std::string out = sql;
  const size_t begin = t[span.first].begin;
  out.replace(begin, t[span.name].begin + t[span.name].length - begin, replacement);
  return out;
}

std::string SqlWithoutJoins(const std::string& sql, const std::vector<size_t>& positions) {
  const ReadSelect read(sql);
  const std::vector<SqlToken>& t = read.t;
  const std::vector<TableSpan>& tables = read.tables;
  std::vector<int> depth = read.depth;  // PlacesOf below writes its own
  const std::vector<bool>& inSubquery = read.inSubquery;
  const OutermostFrom& from = read.from;
  if (!from.plain || positions.empty() || !RowsAreJoinRows(sql, t, depth, inSubquery)) return "";

  std::vector<bool> removed(from.joins.size(), false);
  std::vector<std::string> names;
  for (size_t position : positions) {
    bool found = false;
    for (size_t j = 0; j < from.joins.size(); ++j) {
      if (from.joins[j].table != position) continue;
      if (!from.joins[j].left) return "";
      found = true;
      if (!removed[j]) names.push_back(NameOf(tables[position]));
      removed[j] = true;
    }
    if (!found) return "";
  }
  auto inTable = [&](size_t i) {
    for (const TableSpan& span : tables) {
      if (i >= span.first && i <= span.last) return true;
    }
    return false;
  };
  // A removed table's name used as a qualifier at token i (name . column).
  auto namesRemoved = [&](size_t i) {
    if (!IsName(t[i]) || i + 1 >= t.size() || !IsSymbol(sql, t[i + 1], ".") || inTable(i)) return false;
    for (const std::string& name : names) {
      if (SameName(t[i].name, name)) return true;
    }
    return false;
  };
  auto inRemovedJoin = [&](size_t i) {
    for (size_t j = 0; j < from.joins.size(); ++j) {
      if (removed[j] && i >= from.joins[j].op && i < from.joins[j].end) return true;
    }
    return false;
  };
  // A LEFT JOIN on a removed table goes with it (its fields could only be
  // NULL); an inner join on one would decide the rows: not removable.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t j = 0; j < from.joins.size(); ++j) {
      if (removed[j]) continue;
      for (size_t i = from.joins[j].op; i < from.joins[j].end; ++i) {
        if (!namesRemoved(i)) continue;
        if (!from.joins[j].left) return "";
        removed[j] = true;
        names.push_back(NameOf(tables[from.joins[j].table]));
        grew = true;
        break;
      }
    }
  }
  // A subquery's own table of such a name would be read as the removed one.
  for (size_t s = 0; s < tables.size(); ++s) {
    if (tables[s].depth == 0 || inRemovedJoin(tables[s].first)) continue;
    for (const std::string& name : names) {
      if (SameName(NameOf(tables[s]), name)) return "";
    }
  }

  struct Edit {
    size_t begin;
    size_t end;
    std::string text;
  };
  std::vector<Edit> edits;
  const std::vector<TokenPlace> places = PlacesOf(sql, t, tables, depth);
  for (size_t i = 0; i < t.size(); ++i) {
    if (inRemovedJoin(i) || !namesRemoved(i)) continue;
    if (i > 0 && IsSymbol(sql, t[i - 1], ".") && !(i > 1 && IsName(t[i - 2]))) return "";
    if (i + 2 >= t.size() || !IsName(t[i + 2])) return "";  // name.* or a cut text
    if (places[i].clause != Clause::kResult && places[i].clause != Clause::kOrder) return "";
    const size_t first = i > 1 && IsSymbol(sql, t[i - 1], ".") ? i - 2 : i;
    const size_t last = i + 2;
    std::string text = "NULL";
    if (IsBareResultColumn(sql, t, first, last)) text += " AS " + QuoteSqlIdentifier(t[last].name);
    edits.push_back({t[first].begin, t[last].begin + t[last].length, std::move(text)});
  }
  for (size_t j = 0; j < from.joins.size(); ++j) {
    if (!removed[j]) continue;
    const size_t end = from.joins[j].end < t.size() ? t[from.joins[j].end].begin : sql.size();
    edits.push_back({t[from.joins[j].op].begin, end, ""});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string out = sql;
  for (const Edit& e : edits) out.replace(e.begin, e.end - e.begin, e.text);
  return out;
}

std::string SqlWithRowidsOf(const std::string& sql, const std::vector<std::string>& names) {
  const ReadSelect read(sql);
  const std::vector<SqlToken>& t = read.t;
  const std::vector<int>& depth = read.depth;
  const OutermostFrom& from = read.from;
  if (!from.plain) return "";
  for (size_t i = 0; i < t.size(); ++i) {
    if (depth[i] == 0 && (IsWord(t[i], "UNION") || IsWord(t[i], "EXCEPT") || IsWord(t[i], "INTERSECT"))) return "";
  }
  std::string keys;
  for (const std::string& name : names) keys += ", " + QuoteSqlIdentifier(name) + ".rowid";
  std::string out = sql;
  out.insert(t[from.from].begin, keys + " ");
  return out;
}
