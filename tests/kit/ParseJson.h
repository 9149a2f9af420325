// JSON text a test expects to be valid: the host's documents, deleted
// records, expected results.
#ifndef BRINDLE_TESTS_KIT_PARSE_JSON_H
#define BRINDLE_TESTS_KIT_PARSE_JSON_H

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "common/JsonText.h"

namespace kit {

// `text` parsed; a text that does not parse fails the calling test (what
// was read, or null, comes back). Header-only: the kit library itself does
// not link the test framework.
inline Json::Value ParseJson(const std::string& text) {
  Json::Value out;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), out)) << text;
  return out;
}

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_PARSE_JSON_H
