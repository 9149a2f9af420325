// A look at property-list bytes before libplist parses them. libplist
// recurses once per nesting level (a deep list overflows the stack of the
// thread that parses it), copies an object once for every reference to it
// (a few hundred bytes of shared arrays expand to billions of values), and
// its binary reader slows with the square of the depth. This pass does none
// of that: it runs without recursion, in time and memory linear in the
// bytes, and says whether the list stays within limits far above real files.
#ifndef BRINDLE_COMMON_PLIST_SHAPE_H
#define BRINDLE_COMMON_PLIST_SHAPE_H

#include <cstddef>
#include <cstdint>

enum class PListShape {
  kFits,       // within the limits (libplist may still find it invalid)
  kTooDeep,    // values nested deeper than kMaxNestingDepth
  kTooLarge,   // shared containers expand past the value budget
  kMalformed,  // binary: a trailer, offset or reference outside the bytes,
               // or a reference loop; XML: markup libplist and this pass
               // could read differently ('<' or '>' inside a tag's quotes,
               // markup characters inside the quotes of a processing
               // instruction or a doctype)
};

// The most values a list of `length` bytes may expand to: its byte count,
// and never less than a million. A binary list is held to less: no more
// values than the references its objects hold (plus one), and never less
// than a million. A list without shared containers has exactly that many,
// so no real file comes near it.
uint64_t PListValueBudget(size_t length);

// Checks `length` bytes the way libplist will read them: binary when they
// begin with "bplist00" and `xmlOnly` is false, XML otherwise. `bytes` is
// borrowed for the call; null or empty bytes fit (libplist refuses them
// itself). Never throws: allocation failure reports kTooLarge.
PListShape CheckPListShape(const char* bytes, size_t length, bool xmlOnly);

// A few words naming `shape`, for log lines.
const char* PListShapeText(PListShape shape);

#endif  // BRINDLE_COMMON_PLIST_SHAPE_H
