// Times property-list reading at the nesting limit and the refusal of
// hostile lists (shape check plus libplist, as every reader goes):
//   plist_depth_bench [ROUNDS]   (default 200)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/NestingLimit.h"
#include "common/PListArray.h"
#include "kit/PListFiles.h"

namespace {

// Mean milliseconds of one read of `bytes` into an array.
double MeanReadMs(const std::string& bytes, bool xml, int rounds, bool& valid) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    CPListArray array;
    if (xml) {
      array.plist_from_xml(bytes.data(), static_cast<int>(bytes.size()));
    } else {
      array.plist_from_bin(bytes.data(), static_cast<int>(bytes.size()));
    }
    valid = array.IsValid();
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  struct Case {
    std::string name;
    std::string bytes;
    bool xml;
  };
  std::vector<Case> cases = {
      {"binary, " + std::to_string(kMaxNestingDepth) + " levels", kit::DeepBinaryArrays(kMaxNestingDepth), false},
      {"XML, " + std::to_string(kMaxNestingDepth) + " levels", kit::DeepXmlArrays(kMaxNestingDepth), true},
  };
  for (kit::HostilePList& hostile : kit::HostilePLists()) {
    const bool xml = hostile.bytes.compare(0, 8, "bplist00") != 0;
    cases.push_back({hostile.name, std::move(hostile.bytes), xml});
  }
  for (const Case& c : cases) {
    bool valid = false;
    const double ms = MeanReadMs(c.bytes, c.xml, rounds, valid);
    std::printf("%-48s %9zu bytes  %s  %.3f ms\n", c.name.c_str(), c.bytes.size(), valid ? "read   " : "refused", ms);
  }
  return 0;
}
