#include <unordered_map>

#include "decode/TypedStreamText.h"
#include "search/ShapeCommon.h"

namespace salvage_search {

const std::vector<TableSpec>& MessageTables() {
  static const std::vector<TableSpec> kTables = {
      {"message",
       {"guid", "text", "handle_id", "other_handle", "date", "is_from_me", "error", "destination_caller_id",
        "attributedBody", "cache_roomnames"},
       1},
      {"handle", {"id"}},
      {"chat", {"chat_identifier"}},
      {"chat_message_join", {"chat_id", "message_id", "message_date"}}};
  return kTables;
}

namespace {

struct MessageColumns {
  explicit MessageColumns(const TableContent& t)
      : guid(t.Find("guid")),
        text(t.Find("text")),
        handle(t.Find("handle_id")),
        otherHandle(t.Find("other_handle")),
        date(t.Find("date")),
        fromMe(t.Find("is_from_me")),
        error(t.Find("error")),
        caller(t.Find("destination_caller_id")),
        body(t.Find("attributedBody")),
        room(t.Find("cache_roomnames")) {}
  Column guid, text, handle, otherHandle, date, fromMe, error, caller, body, room;
};

class MessageShaper {
 public:
  MessageShaper(const StoreContent& store, ValueForms& forms)
      : forms_(forms),
        handles_(store.Table("handle")),
        chats_(store.Table("chat")),
        joins_(store.Table("chat_message_join")),
        joinsOfMessage_(joins_, "message_id") {
    // A message rebuilt from a freeblock has lost its rowid; its join row
    // still carries its date.
    if (joins_.table() == nullptr) return;
    const Column date = joins_.table()->Find("message_date");
    if (!date.exists()) return;
    for (const Row* join : joins_.deleted()) {
      const Value v = joins_.table()->Get(*join, date);
      if (v.kind == Value::kInteger && v.integer != 0) joinsOfDate_[v.integer].push_back(join);
    }
  }

  // Writes the message's object: its members in the order a JSON object
  // keeps them (by name), as the document writer would.
  void Shape(const TableContent& table, const MessageColumns& c, const Row& row, std::string& out) {
    // The sender: handle_id, or other_handle when handle_id is 0, as the
    // reader resolves it.
    Value sender = table.Get(row, c.handle);
    if (forms_.Text(sender) == "0") sender = table.Get(row, c.otherHandle);
    std::string text = forms_.Text(table.Get(row, c.text));
    const Value body = table.Get(row, c.body);
    if (text.empty() && body.kind == Value::kBlob) {
      text = salvage_decode::TypedStreamText(reinterpret_cast<const unsigned char*>(body.bytes.data()),
                                             body.bytes.size());
    }
    out.append("{\"cache_roomnames\":");
    AppendDocumentString(Room(table, c, row, sender), out);
    out.append(",\"destination_caller\":");
    AppendDocumentString(forms_.Text(table.Get(row, c.caller)), out);
    out.append(",\"error\":");
    AppendDocumentString(forms_.Text(table.Get(row, c.error)), out);
    out.append(",\"handle_id\":");
    out.append(std::to_string(forms_.Int64(sender)));
    out.append(",\"is_fromMe\":");
    AppendDocumentString(forms_.Text(table.Get(row, c.fromMe)), out);
    out.append(",\"utf_PhoneNumber\":");
    AppendDocumentString(HandleId(sender), out);
    out.append(",\"utf_Time\":");
    AppendDocumentString(forms_.MessageDate(table.Get(row, c.date)), out);
    out.append(",\"utf_conTent\":");
    AppendDocumentString(text, out);
    out.append(",\"uuid\":");
    AppendDocumentString(forms_.Text(table.Get(row, c.guid)), out);
    out.push_back('}');
  }

 private:
  // The chat_identifier of the message's chat, through its join row, live
  // or carved; else the room name the message keeps itself (group chats);
  // else its handle's id, which a one-to-one chat has as its identifier
  // (and the document names a message in no chat by); else "".
  std::string Room(const TableContent& table, const MessageColumns& c, const Row& row, const Value& sender) {
    if (joins_.table() != nullptr && chats_.table() != nullptr) {
      const Column chatId = joins_.table()->Find("chat_id");
      const Column identifier = chats_.table()->Find("chat_identifier");
      for (const Row* join : JoinsOf(table, c, row)) {
        const Value id = joins_.table()->Get(*join, chatId);
        if (id.kind != Value::kInteger) continue;
        const Row* chat = chats_.Find(id.integer);
        if (chat == nullptr) continue;
        std::string room = forms_.Text(chats_.table()->Get(*chat, identifier));
        if (!room.empty()) return room;
      }
    }
    std::string room = forms_.Text(table.Get(row, c.room));
    return room.empty() ? HandleId(sender) : room;
  }

  // The join rows of a message: by its rowid, or by its date when the
  // rowid is lost and the date names one chat only.
  RowRange JoinsOf(const TableContent& table, const MessageColumns& c, const Row& row) {
    if (row.rowidKnown) return joinsOfMessage_.Of(row.rowid);
    const Value date = table.Get(row, c.date);
    if (date.kind != Value::kInteger) return RowRange();
    auto found = joinsOfDate_.find(date.integer);
    if (found == joinsOfDate_.end()) return RowRange();
    const Column chatId = joins_.table()->Find("chat_id");
    for (const Row* join : found->second) {
      if (joins_.table()->Get(*join, chatId) != joins_.table()->Get(*found->second.front(), chatId)) return RowRange();
    }
    return RowRange(found->second);
  }

  // handle.id of the sender's handle row, live or carved; "" without one.
  std::string HandleId(const Value& sender) {
    if (handles_.table() == nullptr || IsNull(sender)) return std::string();
    const Row* handle = handles_.Find(forms_.Int64(sender));
    return handle != nullptr ? forms_.Text(handles_.Get(*handle, "id")) : std::string();
  }

  ValueForms& forms_;
  RowIndex handles_;
  RowIndex chats_;
  RowIndex joins_;
  RowsByKey joinsOfMessage_;
  std::unordered_map<int64_t, std::vector<const Row*>> joinsOfDate_;
};

}  // namespace

int ShapeMessages(const StoreContent& store, ShapeContext& context, DocumentItems& out) {
  const TableContent* table = store.Table("message");
  if (table == nullptr) return kShapeOk;
  RowIndex messages(table);
  const std::vector<const Row*> deleted = PickDeleted(messages, "guid", context.forms);
  if (deleted.empty()) return kShapeOk;
  const MessageColumns columns(*table);
  MessageShaper shaper(store, context.forms);
  for (const Row* row : deleted) {
    if (context.stopped.load()) return kShapeStopped;
    shaper.Shape(*table, columns, *row, out.Next());
  }
  return kShapeOk;
}

}  // namespace salvage_search
