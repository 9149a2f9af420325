#include "kit/LogRecorder.h"

#include "DeviceSalvage.h"

LogRecorder::LogRecorder() { SalvageSetLogHook(&LogRecorder::Hook, this); }

LogRecorder::~LogRecorder() { SalvageSetLogHook(nullptr, nullptr); }

// Runs under the log's own lock: it must not log.
void LogRecorder::Hook(int level, const char* line, void* context) {
  auto* self = static_cast<LogRecorder*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back({level, line != nullptr ? line : ""});
}

std::vector<LogLine> LogRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

size_t LogRecorder::Count(int level, const std::string& part) const {
  size_t n = 0;
  for (const LogLine& l : Lines()) n += (l.level == level && l.text.find(part) != std::string::npos) ? 1 : 0;
  return n;
}

int LogRecorder::IndexOf(const std::string& part) const {
  std::vector<LogLine> lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

void LogRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}
