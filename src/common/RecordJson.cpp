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

struct RecordJsonMaker::Shape {
  std::vector<std::string> names;  // every pair's name, in member order
  Json::Value object;              // the members, all null
  std::vector<size_t> slots;       // per pair: its member's place in `object`
};

RecordJsonMaker::RecordJsonMaker(RecordParts parts, JsonStringStore* strings) : parts_(parts), strings_(strings) {}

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
    if (strings_) {
      strings_->Member(shape->object, name);
    } else {
      shape->object[name];
    }
  });
  // The place of each name among the object's members (in key order).
  std::map<std::string, size_t> place;
  size_t at = 0;
  for (auto it = shape->object.begin(); it != shape->object.end(); ++it) place[it.name()] = at++;
  for (const std::string& name : shape->names) shape->slots.push_back(place[name]);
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
