// JSON documents of the wrong shape, made from a document of the right
// one: each node in turn replaced by values of every other kind.
#ifndef BRINDLE_TESTS_KIT_HOSTILE_JSON_H
#define BRINDLE_TESTS_KIT_HOSTILE_JSON_H

#include <json/json.h>

#include <string>
#include <vector>

namespace kit {

// Values of every kind (null, numbers, a boolean, a text, arrays and
// objects nested a little).
std::vector<Json::Value> HostileValues();

// `document` with the node at each place (the root, every member, every
// array element) in turn replaced by each of HostileValues(), as text;
// first some texts that are no document at all ("", "{", deep nesting...).
std::vector<std::string> HostileVariants(const Json::Value& document);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_HOSTILE_JSON_H
