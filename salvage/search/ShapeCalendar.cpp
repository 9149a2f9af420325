/*
 * Shapes deleted calendar items and reminders into JSON objects that share one set of text
 * members. ShapeCalendarItems reads CalendarItem, keeps either events or reminders, and lets
 * CalendarShaper join the place and the calendar title. ShapeReminderStore does the same for
 * ZREMCDOBJECT, whose joins lead back into the same table. Both take their records from
 * PickDeleted, append to the caller's array and look at the stop flag before each record, so a
 * stopped run leaves the items shaped so far in the array.
 */
#include "search/ShapeCommon.h"

namespace salvage_search {

// Alarm names both owner columns because CalendarShaper uses whichever of the two the store has.
// The list is built on the first call and shared by reference afterwards.
const std::vector<TableSpec>& CalendarTables() {
  static const std::vector<TableSpec> kTables = {
      {"CalendarItem",
       {"unique_identifier", "summary", "description", "url", "start_date", "end_date", "all_day", "priority",
        "completion_date", "location_id", "calendar_id", "entity_type"},
       1},
      {"Location", {"title", "address"}},
      {"Calendar", {"title"}},
      {"Alarm", {"location_id", "calendaritem_owner_id", "owner_id"}}};
  return kTables;
}

const std::vector<TableSpec>& ReminderStoreTables() {
  // Lists, alarms and places are rows of the same table: live rows need
  // every column the joins read.
  static const std::vector<TableSpec> kTables = {
      {"ZREMCDOBJECT",
       {"ZDACALENDARITEMUNIQUEIDENTIFIER", "ZTITLE1", "ZNOTES", "ZCOMPLETED", "ZDISPLAYDATEDATE", "ZPRIORITY",
        "ZLIST", "ZNAME1", "ZREMINDER", "ZALARM", "ZTITLE"}}};
  return kTables;
}

namespace {

// CalendarItem.entity_type of events and of the reminders kept beside them
// before iOS 13.
constexpr int64_t kEventEntity = 2;
constexpr int64_t kReminderEntity = 3;

// The twelve members every deleted calendar item or reminder carries; those
// a store does not hold are "".
Json::Value EmptyItem() {
  Json::Value item(Json::objectValue);
  for (const char* key : {"unique_identifier", "utf_Title", "utf_Description", "utf_Address", "utf_Url",
                          "start_date", "end_date", "all_day", "status", "utf_Time", "priority", "utf_List"}) {
    item[key] = "";
  }
  // A join that finds nothing can simply skip its assignment, since the member is already there as
  // "".
  return item;
}

// Holds the lookups for one store, so they are built once and not for each record. It keeps a
// reference to the ValueForms it is given, which must outlive it.
class CalendarShaper {
 public:
  CalendarShaper(const StoreContent& store, ValueForms& forms)
      : forms_(forms),
        locations_(store.Table("Location")),
        calendars_(store.Table("Calendar")),
        alarms_(store.Table("Alarm")) {
    // Stores before the column's rename name the alarm's owner owner_id.
    const TableContent* alarms = alarms_.table();
    // Assigned here and not in the initializer list because the key column depends on what the
    // store's Alarm table holds. Without an Alarm table the choice falls to owner_id.
    alarmsOfItem_ = RowsByKey(alarms_, alarms != nullptr && alarms->Find("calendaritem_owner_id").exists()
                                           ? "calendaritem_owner_id"
                                           : "owner_id");
  }

  Json::Value Shape(const RowIndex& items, const Row& row) {
    Json::Value item = EmptyItem();
    item["unique_identifier"] = forms_.Text(items.Get(row, "unique_identifier"));
    item["utf_Title"] = forms_.Text(items.Get(row, "summary"));
    item["utf_Description"] = forms_.Text(items.Get(row, "description"));
    item["utf_Url"] = forms_.Text(items.Get(row, "url"));
    const std::string start = forms_.ReferenceDate(items.Get(row, "start_date"));
    item["start_date"] = start;
    item["utf_Time"] = start;  // a reminder's date is its start date
    item["end_date"] = forms_.ReferenceDate(items.Get(row, "end_date"));
    item["all_day"] = forms_.Text(items.Get(row, "all_day"));
    item["priority"] = forms_.Text(items.Get(row, "priority"));
    // Status is derived from the completion date: one that reads as 0 gives "0", any other number
    // gives "1".
    item["status"] = forms_.Int32(items.Get(row, "completion_date")) != 0 ? "1" : "0";
    // The place: the item's own location, else its first alarm's.
    int64_t location = forms_.Int32(items.Get(row, "location_id"));
    // Alarms point to their item by rowid, so an item whose rowid is lost cannot use this
    // fallback. Example: an item with rowid 12 and location_id 0, whose first alarm has
    // location_id 7, gets place 7. Later alarms are not tried, and a nonzero location_id without a
    // Location row does not fall back either.
    if (location == 0 && row.rowidKnown) {
      const RowRange alarms = alarmsOfItem_.Of(row.rowid);
      if (!alarms.empty()) location = forms_.Int32(alarms_.Get(*alarms.front(), "location_id"));
    }
    item["utf_Address"] = Place(location);
    // The calendar may be gone as well; the list name then stays "".
    const Row* calendar = calendars_.Find(forms_.Int32(items.Get(row, "calendar_id")));
    if (calendar != nullptr) item["utf_List"] = forms_.Text(calendars_.Get(*calendar, "title"));
    return item;
  }

 private:
  // The location's address, or its title when the address is empty.
  std::string Place(int64_t location) {
    // 0 stands for no location and is not looked up.
    const Row* row = location != 0 ? locations_.Find(location) : nullptr;
    if (row == nullptr) return std::string();
    std::string address = forms_.Text(locations_.Get(*row, "address"));
    return address.empty() ? forms_.Text(locations_.Get(*row, "title")) : address;
  }

  ValueForms& forms_;
  RowIndex locations_;
  RowIndex calendars_;
  RowIndex alarms_;
  RowsByKey alarmsOfItem_;
};

}  // namespace

int ShapeCalendarItems(const StoreContent& store, bool reminders, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("CalendarItem");
  if (table == nullptr) return kShapeOk;
  RowIndex items(table);
  const std::vector<const Row*> deleted = PickDeleted(items, "unique_identifier", context.forms);
  // Leaves before CalendarShaper builds its lookups, which nothing would use.
  if (deleted.empty()) return kShapeOk;
  const Column entity = table->Find("entity_type");
  const int64_t wanted = reminders ? kReminderEntity : kEventEntity;
  CalendarShaper shaper(store, context.forms);
  // The type is tested after PickDeleted, so duplicates are settled across events and reminders
  // together, and the type that counts is that of the record kept.
  for (const Row* row : deleted) {
    if (context.stopped.load()) return kShapeStopped;
    const Value type = table->Get(*row, entity);
    // A record whose entity_type did not survive as an integer goes into neither the events nor
    // the reminders.
    if (type.kind != Value::kInteger || type.integer != wanted) continue;
    Append(out, shaper.Shape(items, *row));
  }
  return kShapeOk;
}

int ShapeReminderStore(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("ZREMCDOBJECT");
  if (table == nullptr) return kShapeOk;
  ValueForms& forms = context.forms;
  // Reminders, their lists, alarms and alarm places are all rows of the one
  // table, linked by Z_PK.
  RowIndex objects(table);
  const Column title = table->Find("ZTITLE1");
  // The title is what tells reminders from the other rows of this table, so without the column
  // none can be picked out.
  if (!title.exists()) return kShapeOk;
  // The links run upwards: an alarm names its reminder in ZREMINDER, a place names its alarm in
  // ZALARM. Example: for reminder 10, alarm 11 has ZREMINDER 10 and place 12 has ZALARM 11, so the
  // address is the ZTITLE of row 12.
  RowsByKey alarmsOf(objects, "ZREMINDER");
  RowsByKey placesOf(objects, "ZALARM");
  for (const Row* row : PickDeleted(objects, "ZDACALENDARITEMUNIQUEIDENTIFIER", forms)) {
    if (context.stopped.load()) return kShapeStopped;
    if (IsNull(table->Get(*row, title))) continue;  // not a reminder
    // start_date, end_date, all_day and utf_Url are not filled for this store and stay "".
    Json::Value item = EmptyItem();
    item["unique_identifier"] = forms.Text(objects.Get(*row, "ZDACALENDARITEMUNIQUEIDENTIFIER"));
    item["utf_Title"] = forms.Text(table->Get(*row, title));
    item["utf_Description"] = forms.Text(objects.Get(*row, "ZNOTES"));
    item["status"] = forms.Text(objects.Get(*row, "ZCOMPLETED"));
    item["utf_Time"] = forms.ReferenceDate(objects.Get(*row, "ZDISPLAYDATEDATE"));
    item["priority"] = forms.Text(objects.Get(*row, "ZPRIORITY"));
    const Value list = objects.Get(*row, "ZLIST");
    // Only an integer can be a Z_PK; a NULL or damaged link leaves the list name "".
    if (const Row* owner = list.kind == Value::kInteger ? objects.Find(list.integer) : nullptr) {
      item["utf_List"] = forms.Text(objects.Get(*owner, "ZNAME1"));
    }
    // A reminder without a known rowid gets an empty range, as its alarms cannot be found. Alarms
    // without a place are passed over, and the first one with a place ends the search.
    for (const Row* alarm : row->rowidKnown ? alarmsOf.Of(row->rowid) : RowRange()) {
      if (!alarm->rowidKnown) continue;
      const RowRange places = placesOf.Of(alarm->rowid);
      if (places.empty()) continue;
      item["utf_Address"] = forms.Text(objects.Get(*places.front(), "ZTITLE"));
      break;
    }
    Append(out, std::move(item));
  }
  return kShapeOk;
}

}  // namespace salvage_search
