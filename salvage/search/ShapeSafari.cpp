#include <unordered_set>

#include "search/ShapeCommon.h"

namespace salvage_search {

const std::vector<TableSpec>& BookmarkTables() {
  static const std::vector<TableSpec> kTables = {{"bookmarks", {"external_uuid", "type", "url", "title"}, 1}};
  return kTables;
}

const std::vector<TableSpec>& HistoryTables() {
  static const std::vector<TableSpec> kTables = {{"history_items", {"url"}, 1},
                                                 {"history_visits", {"history_item", "title"}}};
  return kTables;
}

namespace {

// bookmarks.type of a bookmark; folders and the rest have others.
constexpr int64_t kBookmarkType = 0;
// The type the history document gives its items.
constexpr char kHistoryType[] = "2";

Json::Value Item(const std::string& url, const std::string& title, const std::string& type) {
  Json::Value item(Json::objectValue);
  item["Url"] = url;
  item["utf_Title"] = title;
  item["type"] = type;
  return item;
}

}  // namespace

int ShapeBookmarks(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("bookmarks");
  if (table == nullptr) return kShapeOk;
  ValueForms& forms = context.forms;
  RowIndex bookmarks(table);
  const Column type = table->Find("type"), url = table->Find("url"), title = table->Find("title");
  for (const Row* row : PickDeleted(bookmarks, "external_uuid", forms)) {
    if (context.stopped.load()) return kShapeStopped;
    const Value kind = table->Get(*row, type);
    const std::string link = forms.Text(table->Get(*row, url));
    // A record cut before its type still counts when it holds a url.
    if (IsNull(kind) ? link.empty() : forms.Int64(kind) != kBookmarkType) continue;
    Append(out, Item(link, forms.Text(table->Get(*row, title)), forms.Text(IsNull(kind) ? Value::Integer(0) : kind)));
  }
  return kShapeOk;
}

int ShapeHistory(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("history_items");
  if (table == nullptr) return kShapeOk;
  ValueForms& forms = context.forms;
  RowIndex items(table);
  RowIndex visits(store.Table("history_visits"));
  RowsByKey visitsOf(visits, "history_item");
  // The title of a page is its first visit's.
  auto title = [&](int64_t item) {
    const RowRange rows = visitsOf.Of(item);
    return rows.empty() ? std::string() : forms.Text(visits.Get(*rows.front(), "title"));
  };
  const Column url = table->Find("url");
  for (const Row* row : PickDeleted(items, "url", forms)) {
    if (context.stopped.load()) return kShapeStopped;
    Append(out, Item(forms.Text(table->Get(*row, url)), row->rowidKnown ? title(row->rowid) : std::string(),
                     kHistoryType));
  }

  // Visits whose page is gone too: one item per lost page, with the title
  // of its first visit that has one and no url.
  const TableContent* visitTable = visits.table();
  if (visitTable == nullptr) return kShapeOk;
  const Column itemOf = visitTable->Find("history_item"), visitTitle = visitTable->Find("title");
  std::unordered_set<int64_t> lost;
  for (const Row* visit : visits.deleted()) {
    if (context.stopped.load()) return kShapeStopped;
    const Value item = visitTable->Get(*visit, itemOf);
    if (item.kind != Value::kInteger || items.Find(item.integer) != nullptr || lost.count(item.integer)) continue;
    const std::string text = forms.Text(visitTable->Get(*visit, visitTitle));
    if (text.empty()) continue;
    lost.insert(item.integer);
    Append(out, Item(std::string(), text, kHistoryType));
  }
  return kShapeOk;
}

}  // namespace salvage_search
