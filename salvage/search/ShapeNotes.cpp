#include <cstdint>
#include <unordered_set>

#include "decode/NoteBodyDecode.h"
#include "search/ShapeCommon.h"

namespace salvage_search {

const std::vector<TableSpec>& NoteTables() {
  static const std::vector<TableSpec> kTables = {
      {"ZICCLOUDSYNCINGOBJECT", {"ZIDENTIFIER", "ZTITLE1", "ZSNIPPET", "ZMODIFICATIONDATE1"}, 1},
      {"ZICNOTEDATA", {"ZNOTE", "ZDATA"}}};
  return kTables;
}

namespace {

constexpr char kTextRow[] = "1";

// The content rows of a note's body, each with the note's id.
Json::Value NoteContents(const salvage_decode::NoteContentRows& rows, const std::string& noteId) {
  Json::Value contents(Json::arrayValue);
  for (const auto& row : rows) {
    Json::Value item(Json::objectValue);
    item["row_id"] = noteId;
    for (const auto& pair : row) {
      if (pair.first == "type") item["type"] = pair.second;
      if (pair.first == "content_data") item["utf_Contents"] = pair.second;
    }
    contents.append(std::move(item));
  }
  return contents;
}

// The note's text, its text rows run together.
std::string BodyText(const salvage_decode::NoteContentRows& rows) {
  std::string text;
  for (const auto& row : rows) {
    if (row.size() == 2 && row[0].second == kTextRow) text += row[1].second;
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

class NoteShaper {
 public:
  explicit NoteShaper(const StoreContent& store)
      : data_(store.Table("ZICNOTEDATA")), dataOfNote_(data_, "ZNOTE") {}

  const RowIndex& data() const { return data_; }

  // The decoded body of note `noteId`: its first note-data row, live or
  // carved, whose body decodes.
  salvage_decode::NoteContentRows Body(int64_t noteId) {
    for (const Row* row : dataOfNote_.Of(noteId)) {
      salvage_decode::NoteContentRows rows = Decode(*row);
      if (!rows.empty()) return rows;
    }
    return {};
  }

  salvage_decode::NoteContentRows Decode(const Row& row) {
    salvage_decode::NoteContentRows rows;
    const Value body = data_.Get(row, "ZDATA");
    if (body.kind == Value::kBlob && body.bytes.size() <= static_cast<size_t>(INT32_MAX)) {
      salvage_decode::GetNoteContentFromNoteBlob(reinterpret_cast<const unsigned char*>(body.bytes.data()),
                                                 static_cast<int>(body.bytes.size()), rows);
    }
    return rows;
  }

  Json::Value Note(const std::string& id, const std::string& title, const std::string& snippet,
                   const std::string& time, const salvage_decode::NoteContentRows& body) {
    Json::Value note(Json::objectValue);
    note["row_id"] = id;
    note["utf_Title"] = title;
    note["utf_Snippet"] = snippet;
    note["time"] = time;
    note["NoteContents"] = NoteContents(body, id);
    return note;
  }

 private:
  RowIndex data_;
  RowsByKey dataOfNote_;
};

}  // namespace

int ShapeNotes(const StoreContent& store, ShapeContext& context, Json::Value& out) {
  const TableContent* table = store.Table("ZICCLOUDSYNCINGOBJECT");
  if (table == nullptr) return kShapeOk;
  ValueForms& forms = context.forms;
  RowIndex objects(table);
  NoteShaper shaper(store);
  const Column title = table->Find("ZTITLE1"), snippet = table->Find("ZSNIPPET"),
               modified = table->Find("ZMODIFICATIONDATE1");
  // Notes are the objects with a note title; folders, accounts and
  // attachments keep theirs in other columns.
  std::vector<Json::Value> notes;
  std::vector<size_t> withoutId;  // notes rebuilt without their rowid
  std::unordered_set<int64_t> noteIds;
  if (title.exists()) {
    for (const Row* row : PickDeleted(objects, "ZIDENTIFIER", forms)) {
      if (context.stopped.load()) return kShapeStopped;
      if (IsNull(table->Get(*row, title))) continue;
      if (row->rowidKnown) {
        noteIds.insert(row->rowid);
      } else {
        withoutId.push_back(notes.size());
      }
      const std::string id = row->rowidKnown ? std::to_string(row->rowid) : std::string();
      notes.push_back(shaper.Note(id, forms.Text(table->Get(*row, title)), forms.Text(table->Get(*row, snippet)),
                                  forms.ReferenceDate(table->Get(*row, modified)),
                                  row->rowidKnown ? shaper.Body(row->rowid) : salvage_decode::NoteContentRows()));
    }
  }

  // A body whose note object is not known by its rowid: the note's title
  // is the body's first line and its snippet the text after it, as Notes
  // makes them. A note rebuilt without its rowid and with that title takes
  // the body and its id; otherwise the body is a note of its own.
  const TableContent* data = shaper.data().table();
  const Column noteOf = data != nullptr ? data->Find("ZNOTE") : Column();
  std::unordered_set<int64_t> done;
  for (const Row* row : data != nullptr ? shaper.data().deleted() : std::vector<const Row*>()) {
    if (context.stopped.load()) return kShapeStopped;
    const Value note = data->Get(*row, noteOf);
    if (note.kind != Value::kInteger) continue;
    if (objects.Find(note.integer) != nullptr || noteIds.count(note.integer) || done.count(note.integer)) continue;
    const salvage_decode::NoteContentRows body = shaper.Decode(*row);
    const std::string text = BodyText(body);
    if (text.empty()) continue;
    done.insert(note.integer);
    const size_t newline = text.find('\n');
    const std::string firstLine = Trimmed(text.substr(0, newline));
    const std::string rest = newline == std::string::npos ? std::string() : Trimmed(text.substr(newline + 1));
    const std::string id = std::to_string(note.integer);
    bool matched = false;
    for (auto it = withoutId.begin(); it != withoutId.end(); ++it) {
      Json::Value& candidate = notes[*it];
      if (candidate["utf_Title"].asString() != firstLine) continue;
      candidate["row_id"] = id;
      candidate["NoteContents"] = shaper.Note(id, "", "", "", body)["NoteContents"];
      withoutId.erase(it);
      matched = true;
      break;
    }
    if (!matched) notes.push_back(shaper.Note(id, firstLine, rest, std::string(), body));
  }
  for (Json::Value& note : notes) Append(out, std::move(note));
  return kShapeOk;
}

}  // namespace salvage_search
