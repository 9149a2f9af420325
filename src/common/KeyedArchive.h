// Field look-up in a keyed archive: a property list whose "$objects" array
// holds every archived object, objects referring to each other by index.
#ifndef BRINDLE_COMMON_KEYED_ARCHIVE_H
#define BRINDLE_COMMON_KEYED_ARCHIVE_H

#include <string>
#include <unordered_map>

#include "common/PListArray.h"

// For the "$objects" array of a keyed archive whose root is a dictionary:
// element 1's parallel arrays "NS.keys" and "NS.objects" hold references
// to the key names and the values. Returns key name -> index in `objects`
// of its value; a name seen twice keeps its first index. The walk stops at
// the end of the shorter array and at the first key whose name is not a
// string in `objects` (what was read before stays). Empty when `objects` is
// null or invalid, element 1 is not a dictionary, or either array is
// missing. `objects` is borrowed and left unchanged. Never throws.
std::unordered_map<std::string, int> ReadPlistArrayKeyValueIndexMap(CPListArray* objects);

#endif  // BRINDLE_COMMON_KEYED_ARCHIVE_H
