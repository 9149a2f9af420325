/*
 * Searches captured log lines by substring, either counting matches at exactly one level or giving
 * the first match's index at any level, -1 for none.
 */
#include "kit/LogRecorder.h"

#include <vector>

size_t LogRecorder::Count(int level, const std::string& part) const {
  size_t n = 0;
  for (const Line& l : Lines()) n += (l.level == level && l.text.find(part) != std::string::npos) ? 1 : 0;
  return n;
}

int LogRecorder::IndexOf(const std::string& part) const {
  std::vector<std::string> texts = Texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}
