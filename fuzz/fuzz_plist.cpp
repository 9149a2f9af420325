// Property lists and keyed archives, binary and XML, as every reader reads
// them: the shape check, libplist, the typed readers, the keyed-archive
// map, and writing them out again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/KeyedArchive.h"
#include "common/PListArray.h"
#include "common/PListDictionary.h"
#include "common/PListShape.h"
#include "kit/PListExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  CheckPListShape(bytes, size, false);
  CheckPListShape(bytes, size, true);

  CPListDictionary dict;
  dict.plist_from_bin(bytes, length);
  kit::ExercisePList(dict);
  std::unique_ptr<CPListArray> objects(dict.ReadArray("$objects"));
  if (objects) ReadPlistArrayKeyValueIndexMap(objects.get());
  kit::ConvertAndWrite(dict);

  CPListArray array;
  array.plist_from_bin(bytes, length);
  kit::ExercisePList(array);
  kit::ConvertAndWrite(array);

  CPListDictionary fromXml;
  fromXml.plist_from_xml(bytes, length);
  kit::ExercisePList(fromXml);
  return 0;
}
