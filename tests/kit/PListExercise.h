// Every read a reader can make of a property list, for the damaged-file
// tests and the fuzz target: whatever the bytes, none may crash or leak.
#ifndef BRINDLE_TESTS_KIT_PLIST_EXERCISE_H
#define BRINDLE_TESTS_KIT_PLIST_EXERCISE_H

#include "common/PListArray.h"
#include "common/PListDictionary.h"

namespace kit {

// Reads every key (or the first 64 indexes, and one before and one past
// them) with every typed reader, the keyed-archive map of each array, and
// the children down to 12 levels.
void ExercisePList(CPListDictionary& dict);
void ExercisePList(CPListArray& array);

// Writes the object as XML and binary and reads both back.
void ConvertAndWrite(CPListDictionary& dict);
void ConvertAndWrite(CPListArray& array);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_PLIST_EXERCISE_H
