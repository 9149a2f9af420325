// Property-list fixtures from readable XML: the XML text of a plist body
// and its binary form, as the phone stores most property lists.
#ifndef BRINDLE_TESTS_KIT_PLIST_FILES_H
#define BRINDLE_TESTS_KIT_PLIST_FILES_H

#include <string>

namespace kit {

// `body` (one value: <dict>...</dict>, <array>...</array>, ...) inside the
// XML declaration, the doctype and <plist version="1.0">.
std::string PlistXml(const std::string& body);

// The binary property list of the XML text `xml`; "" when it does not
// parse. A dict whose only key is CF$UID with an integer becomes a UID
// value, as a keyed archive holds its references.
std::string XmlPlistToBinary(const std::string& xml);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_PLIST_FILES_H
