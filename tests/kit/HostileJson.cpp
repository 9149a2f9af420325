/*
 * Makes broken JSON texts from a good document. CollectPaths lists the place of every node, and
 * HostileVariants then overwrites one place at a time in a fresh copy and writes it out as text.
 * Places are kept as paths, not pointers, because they must be found again in each copy.
 */
#include "kit/HostileJson.h"

#include "common/JsonText.h"

namespace kit {

namespace {

Json::Value ParseOrNull(const std::string& text) {
  Json::Value out;
  ParseStringToJson(text.data(), static_cast<int>(text.size()), out);
  return out;
}

// Where a node lies in a document: member names and array indexes.
struct Step {
  // True means `at` gives the place and `key` is empty; false means `key` does.
  bool index;
  std::string key;
  Json::ArrayIndex at;
};
using NodePath = std::vector<Step>;

void CollectPaths(const Json::Value& node, NodePath& path, std::vector<NodePath>& out) {
  // A node is listed before its children, so the root's empty path comes first. {"a": [1]} gives
  // three paths: the root, a, and a[0].
  out.push_back(path);
  if (node.isObject()) {
    for (const std::string& name : node.getMemberNames()) {
      path.push_back({false, name, 0});
      CollectPaths(node[name], path, out);
      path.pop_back();
    }
  } else if (node.isArray()) {
    for (Json::ArrayIndex i = 0; i < node.size(); ++i) {
      path.push_back({true, "", i});
      CollectPaths(node[i], path, out);
      path.pop_back();
    }
  }
}

Json::Value& NodeAt(Json::Value& doc, const NodePath& path) {
  Json::Value* node = &doc;
  // Indexing creates a missing member, so the path must come from a document of the same shape.
  for (const Step& s : path) node = s.index ? &(*node)[s.at] : &(*node)[s.key];
  return *node;
}

}  // namespace

std::vector<Json::Value> HostileValues() {
  return {ParseOrNull("null"),          ParseOrNull("7"),           ParseOrNull("-1.5"),
          ParseOrNull("true"),          ParseOrNull(R"("text")"),   ParseOrNull("[]"),
          ParseOrNull(R"([1, "a", null])"), ParseOrNull(R"([[["deep"]]])"), ParseOrNull(R"({"a": {"b": [1]}})"),
          ParseOrNull(R"([{"a": [1, {"b": {}}]}])")};
}

std::vector<std::string> HostileVariants(const Json::Value& document) {
  std::vector<NodePath> paths;
  NodePath path;
  CollectPaths(document, path, paths);
  // Six fixed texts come first, then ten per node: {"a": [1]} gives 6 + 3 * 10 = 36.
  std::vector<std::string> out{"", "{", "[1, 2]", R"("text")", "42", std::string(300, '[')};
  const std::vector<Json::Value> values = HostileValues();
  for (const NodePath& p : paths) {
    for (const Json::Value& value : values) {
      Json::Value copy = document;
      NodeAt(copy, p) = value;
      out.push_back(JsonToString(copy));
    }
  }
  return out;
}

}  // namespace kit
