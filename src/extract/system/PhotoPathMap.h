// Photo asset id (the Photos store's ZUUID) to the paths of its files.
#ifndef BRINDLE_EXTRACT_SYSTEM_PHOTO_PATH_MAP_H
#define BRINDLE_EXTRACT_SYSTEM_PHOTO_PATH_MAP_H

#include <string>
#include <unordered_map>
#include <vector>

// Value: exactly three paths, [0] other file, [1] full-size file,
// [2] thumbnail. Filled by the photos scan, read by the Viber scan.
using PhotoPathMap = std::unordered_map<std::string, std::vector<std::string>>;

#endif  // BRINDLE_EXTRACT_SYSTEM_PHOTO_PATH_MAP_H
