#include <strings.h>

#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "search/ShapeCommon.h"

namespace salvage_search {

namespace {

// WeChat's search store (fts/fts_message.db) keeps its messages in tables
// "fts_message_table_<n>": full-text tables, whose rows SQLite keeps in
// "fts_message_table_<n>_content" under columns that carry the position in
// front of the name (c0usernameid, c1MesLocalID, c2CreateTime, c3Message),
// or, in other versions, plain tables (usrid, mesLocalId, createTime,
// content). The sessions' user names stand in "fts_username_id" (usrName
// and usernameid, or usrid). Columns are known by how their names end.
constexpr char kMessagePrefix[] = "fts_message_table_";
constexpr char kMessageSuffix[] = "_content";
constexpr char kUserNames[] = "fts_username_id";

bool EndsWithNoCase(const std::string& text, const char* end, size_t& at) {
  const size_t length = std::strlen(end);
  if (text.size() < length) return false;
  at = text.size() - length;
  return strcasecmp(text.c_str() + at, end) == 0;
}

// The first column whose name ends in one of `parts` (tried in order).
Column ColumnEndingIn(const TableContent& table, std::initializer_list<const char*> parts) {
  size_t at = 0;
  for (const char* part : parts) {
    if (EndsWithNoCase(table.rowidAlias, part, at)) return table.Find(table.rowidAlias);
    for (const std::string& column : table.columns) {
      if (EndsWithNoCase(column, part, at)) return table.Find(column);
    }
  }
  return Column();
}

}  // namespace

bool IsWeChatMessageTable(const std::string& name) {
  const size_t prefix = std::strlen(kMessagePrefix);
  if (name.size() <= prefix || strncasecmp(name.c_str(), kMessagePrefix, prefix) != 0) return false;
  size_t end = name.size();
  size_t at = 0;
  if (EndsWithNoCase(name, kMessageSuffix, at)) end = at;
  if (end <= prefix) return false;
  for (size_t i = prefix; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::vector<TableSpec> WeChatTables(const std::vector<std::string>& tables) {
  std::vector<TableSpec> specs;
  for (const std::string& name : tables) {
    const bool messages = IsWeChatMessageTable(name);
    if (messages || strcasecmp(name.c_str(), kUserNames) == 0) specs.push_back({name, {}, kAllColumns, messages});
  }
  return specs;
}

int ShapeWeChat(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  ValueForms& forms = context.forms;
  // User names by id, live first.
  std::unordered_map<int64_t, std::string> names;
  if (const TableContent* users = store.Table(kUserNames)) {
    RowIndex index(users);
    const Column name = ColumnEndingIn(*users, {"usrname"}), id = ColumnEndingIn(*users, {"usernameid", "usrid"});
    auto add = [&](const Row& row) {
      const Value key = users->Get(row, id);
      if (key.kind == Value::kInteger) names.emplace(key.integer, forms.Text(users->Get(row, name)));
    };
    for (const Row& row : users->live) add(row);
    for (const Row* row : index.deleted()) add(*row);
  }

  for (const TableContent& table : store.tables) {
    if (!IsWeChatMessageTable(table.name)) continue;
    const Column user = ColumnEndingIn(table, {"usernameid", "usrid"}),
                 localId = ColumnEndingIn(table, {"MesLocalID"}), time = ColumnEndingIn(table, {"CreateTime"}),
                 text = ColumnEndingIn(table, {"Message", "content"});
    if (!localId.exists()) continue;
    RowIndex rows(&table);
    auto shape = [&](const Row& row) {
      Json::Value message(Json::objectValue);
      const Value id = table.Get(row, user);
      auto name = id.kind == Value::kInteger ? names.find(id.integer) : names.end();
      message["utf_usr_name"] = name != names.end() ? name->second : std::string();
      message["utf_message"] = forms.Text(table.Get(row, text));
      message["utf_time"] = forms.UnixDate(table.Get(row, time));
      message["mesLocalId"] = Json::Int64(forms.Int64(table.Get(row, localId)));
      Append(out, std::move(message));
    };
    for (const Row& row : table.live) {
      if (context.stopped.load()) return kShapeStopped;
      shape(row);
    }
    for (const Row* row : rows.deleted()) {
      if (context.stopped.load()) return kShapeStopped;
      shape(*row);
    }
  }
  return kShapeOk;
}

}  // namespace salvage_search
