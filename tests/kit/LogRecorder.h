// Records the lines the library logs through the companion layer.
#ifndef BRINDLE_TESTS_KIT_LOG_RECORDER_H
#define BRINDLE_TESTS_KIT_LOG_RECORDER_H

#include <mutex>
#include <string>
#include <vector>

struct LogLine {
  int level;
  std::string text;
};

// Installs itself as the log hook for its lifetime (one at a time).
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<LogLine> Lines() const;
  // Lines of `level` whose text contains `part`.
  size_t Count(int level, const std::string& part) const;
  // Index of the first line containing `part`, or -1.
  int IndexOf(const std::string& part) const;
  void Clear();

 private:
  static void Hook(int level, const char* line, void* context);

  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

#endif  // BRINDLE_TESTS_KIT_LOG_RECORDER_H
