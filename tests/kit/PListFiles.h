// Property-list fixtures from readable XML: the XML text of a plist body
// and its binary form, as the phone stores most property lists.
#ifndef BRINDLE_TESTS_KIT_PLIST_FILES_H
#define BRINDLE_TESTS_KIT_PLIST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// `body` (one value: <dict>...</dict>, <array>...</array>, ...) inside the
// XML declaration, the doctype and <plist version="1.0">.
std::string PlistXml(const std::string& body);

// The binary property list of the XML text `xml`; "" when it does not
// parse. A dict whose only key is CF$UID with an integer becomes a UID
// value, as a keyed archive holds its references.
std::string XmlPlistToBinary(const std::string& xml);

// A binary property list written byte by byte from its objects (each one's
// marker and contents as the format has them, references `refSize` bytes
// wide), with a 4-byte offset table and the trailer naming `top`. For lists
// no writer would make: shared containers, loops, bad references.
std::string BinaryPlist(const std::vector<std::string>& objects, uint64_t top = 0,
                        unsigned refSize = 4);

// One binary container object: `marker` (0xA0 array, 0xD0 dictionary)
// with the count `refs.size()` (or half of it for a dictionary) and the
// references, `refSize` bytes each. Counts of 15 and more are written as a
// following integer object.
std::string BinaryContainer(unsigned char marker, const std::vector<uint64_t>& refs,
                            unsigned refSize = 4);

// `depth` arrays, each but the innermost holding the next one: a list
// `depth` levels deep, binary or as XML text.
std::string DeepBinaryArrays(size_t depth);
std::string DeepXmlArrays(size_t depth);

// Arrays each holding the next one twice, `levels` deep (2^levels values),
// beside a data object of `padding` bytes: expanding far, but to fewer
// values than the file has bytes.
std::string PaddedSharing(size_t levels, size_t padding);

// Property lists no parser must recurse through or expand, each with a
// name: 100,000 nested arrays (binary, 900 KB), 200,000 (XML, 3 MB; also
// behind a doctype and instructions whose quotes hide markup), an array
// claiming 2^40 elements, an array holding itself, and arrays sharing
// their elements until they stand for 2^60 values (or for 2^21, in a file
// padded to 4 MB).
struct HostilePList {
  const char* name;
  std::string bytes;
};
std::vector<HostilePList> HostilePLists();

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_PLIST_FILES_H
