#include "common/RecordJson.h"

#include <map>
#include <utility>

#include "common/Base64.h"

namespace {

// Shapes kept at once: a store's records come in a handful of shapes (a
// message with or without an attachment, a newer or older schema).
constexpr size_t kShapesKept = 8;

// Calls fn(name) for every pair of the parts in use, in member order.
template <typename Fn>
void ForEachName(const TableBasic& record, const RecordParts& parts, Fn fn) {
  if (parts.texts) {
    for (const auto& pair : record.texts) fn(pair.first);
  }
  if (parts.integers) {
    for (const auto& pair : record.integers) fn(pair.first);
  }
  if (parts.reals) {
    for (const auto& pair : record.reals) fn(pair.first);
  }
  if (parts.blobs) {
    for (const auto& pair : record.blobs) fn(pair.first);
  }
}

}  // namespace

enum class PairList { kText, kInteger, kReal, kBlob };

// One member of a shape's object, in key order: its name as written and
// the pair whose value it shows (the last of that name).
struct ShapeMember {
  std::string named;  // "\"name\" : "
  PairList list;
  size_t index;
};

struct RecordJsonMaker::Shape {
  std::vector<std::string> names;  // every pair's name, in member order
  Json::Value object;              // the members, all null
  std::vector<size_t> slots;       // per pair: its member's place in `object`
  std::vector<ShapeMember> members;
};

RecordJsonMaker::RecordJsonMaker(RecordParts parts, JsonStringStore* strings)
    : parts_(parts), names_(strings), strings_(strings) {}

RecordJsonMaker::RecordJsonMaker(RecordParts parts, JsonStringStore* names, JsonStringStore* strings)
    : parts_(parts), names_(names), strings_(strings) {}

RecordJsonMaker::~RecordJsonMaker() = default;

bool RecordJsonMaker::Matches(const Shape& shape, const TableBasic& record) const {
  size_t count = 0;
  if (parts_.texts) count += record.texts.size();
  if (parts_.integers) count += record.integers.size();
  if (parts_.reals) count += record.reals.size();
  if (parts_.blobs) count += record.blobs.size();
  if (count != shape.names.size()) return false;
  size_t i = 0;
  bool same = true;
  ForEachName(record, parts_, [&](const std::string& name) { same = same && shape.names[i++] == name; });
  return same;
}

std::unique_ptr<RecordJsonMaker::Shape> RecordJsonMaker::NewShape(const TableBasic& record) {
  auto shape = std::make_unique<Shape>();
  shape->object = Json::Value(Json::objectValue);
  ForEachName(record, parts_, [&](const std::string& name) {
    shape->names.push_back(name);
    if (names_) {
      names_->Member(shape->object, name);
    } else {
      shape->object[name];
    }
  });
  // The place of each name among the object's members (in key order), and
  // the last pair of each name.
  std::map<std::string, size_t> place;
  size_t at = 0;
  for (auto it = shape->object.begin(); it != shape->object.end(); ++it) place[it.name()] = at++;
  for (const std::string& name : shape->names) shape->slots.push_back(place[name]);
  shape->members.resize(place.size());
  size_t pair = 0;
  auto note = [&](PairList list, size_t count) {
    for (size_t i = 0; i < count; ++i, ++pair) {
      ShapeMember& member = shape->members[shape->slots[pair]];
      member.list = list;
      member.index = i;
    }
  };
  if (parts_.texts) note(PairList::kText, record.texts.size());
  if (parts_.integers) note(PairList::kInteger, record.integers.size());
  if (parts_.reals) note(PairList::kReal, record.reals.size());
  if (parts_.blobs) note(PairList::kBlob, record.blobs.size());
  for (const auto& entry : place) {
    JsonTextBuffer named;
    AppendJsonString(entry.first.data(), entry.first.size(), named);
    named.append(" : ", 3);
    shape->members[entry.second].named.assign(named.data(), named.size());
  }
  return shape;
}

RecordJsonMaker::Shape& RecordJsonMaker::ShapeOf(const TableBasic& record) {
  for (size_t i = 0; i < shapes_.size(); ++i) {
    if (!Matches(*shapes_[i], record)) continue;
    if (i > 0) std::swap(shapes_[i], shapes_[0]);
    return *shapes_[0];
  }
  if (shapes_.size() == kShapesKept) shapes_.pop_back();
  shapes_.insert(shapes_.begin(), NewShape(record));
  return *shapes_[0];
}

Json::Value RecordJsonMaker::Text(const std::string& text) {
  return strings_ ? strings_->Text(text) : Json::Value(text);
}

void RecordJsonMaker::Write(const TableBasic& record, size_t depth, JsonTextBuffer& out) {
  const Shape& shape = ShapeOf(record);
  if (shape.members.empty()) {
    out.append("{}", 2);
    return;
  }
  out.push_back('{');
  for (size_t i = 0; i < shape.members.size(); ++i) {
    const ShapeMember& member = shape.members[i];
    if (i > 0) out.push_back(',');
    AppendJsonLineStart(depth + 1, out);
    out.append(member.named.data(), member.named.size());
    switch (member.list) {
      case PairList::kText: {
        const std::string& text = record.texts[member.index].second;
        AppendJsonString(text.data(), text.size(), out);
        break;
      }
      case PairList::kInteger: AppendJsonInteger(record.integers[member.index].second, out); break;
      case PairList::kReal: AppendJsonReal(record.reals[member.index].second, out); break;
      case PairList::kBlob: {
        const std::vector<unsigned char>& bytes = record.blobs[member.index].second;
        const std::string text = base64_encode(bytes.data(), static_cast<unsigned int>(bytes.size()));
        AppendJsonString(text.data(), text.size(), out);
        break;
      }
    }
  }
  AppendJsonLineStart(depth, out);
  out.push_back('}');
}

Json::Value RecordJsonMaker::Make(const TableBasic& record) {
  const Shape& shape = ShapeOf(record);
  Json::Value object(shape.object);
  members_.clear();
  for (auto it = object.begin(); it != object.end(); ++it) members_.push_back(&*it);
  // In member order, so of a name held twice the later value stays.
  size_t i = 0;
  if (parts_.texts) {
    for (const auto& pair : record.texts) *members_[shape.slots[i++]] = Text(pair.second);
  }
  if (parts_.integers) {
    for (const auto& pair : record.integers) *members_[shape.slots[i++]] = Json::Int64(pair.second);
  }
  if (parts_.reals) {
    for (const auto& pair : record.reals) *members_[shape.slots[i++]] = pair.second;
  }
  if (parts_.blobs) {
    for (const auto& pair : record.blobs) {
      *members_[shape.slots[i++]] =
          Text(base64_encode(pair.second.data(), static_cast<unsigned int>(pair.second.size())));
    }
  }
  return object;
}
