// The captured log lines with counting and position look-ups.
#ifndef BRINDLE_TESTS_KIT_LOG_RECORDER_H
#define BRINDLE_TESTS_KIT_LOG_RECORDER_H

#include <string>

#include "kit/TestKit.h"

class LogRecorder : public kit::LogCapture {
 public:
  // Lines of `level` whose text contains `part`.
  size_t Count(int level, const std::string& part) const;
  // Index of the first line containing `part`, or -1.
  int IndexOf(const std::string& part) const;
};

#endif  // BRINDLE_TESTS_KIT_LOG_RECORDER_H
