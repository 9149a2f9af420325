// A host callback that records every message it receives, for tests that
// drive the package the way the host does.
#ifndef BRINDLE_TESTS_KIT_HOST_RECORDER_H
#define BRINDLE_TESTS_KIT_HOST_RECORDER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/PackageTypes.h"

namespace kit {

struct HostMessage {
  CallbackTypeExtend code;
  bool null_text = false;   // the text pointer was null
  std::string text;         // the `length` bytes received
  int length = 0;
  bool nul_after = false;   // a NUL byte followed the `length` bytes
  std::thread::id thread;   // the thread that called back
};

// One recorder at a time is the target of Callback; it installs itself on
// construction and removes itself on destruction.
class HostRecorder {
 public:
  HostRecorder();
  ~HostRecorder();
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  // The function to hand to StartPackage or a driver.
  static int Callback(CallbackTypeExtend code, const char* text, int length);

  // Runs inside the callback after the message is recorded, on the calling
  // thread and without the recorder's lock (it may block or call back in).
  void SetHandler(std::function<void(const HostMessage&)> handler);

  std::vector<HostMessage> Messages() const;
  std::vector<HostMessage> OfCode(CallbackTypeExtend code) const;
  std::vector<CallbackTypeExtend> Codes() const;

  // Waits until `done` holds for the messages so far; false on time-out.
  bool WaitUntil(const std::function<bool(const std::vector<HostMessage>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until at least `count` messages of `code` arrived.
  bool WaitForCode(CallbackTypeExtend code, size_t count = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  int Record(CallbackTypeExtend code, const char* text, int length);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HostMessage> messages_;
  std::function<void(const HostMessage&)> handler_;
};

// Lowers the longest text a message may carry (SetHostTextLimitForTests)
// for its lifetime: documents "too long for the host" without 2 GB.
class ScopedHostTextLimit {
 public:
  explicit ScopedHostTextLimit(size_t limit);
  ~ScopedHostTextLimit();
  ScopedHostTextLimit(const ScopedHostTextLimit&) = delete;
  ScopedHostTextLimit& operator=(const ScopedHostTextLimit&) = delete;
};

}  // namespace kit

// Tests written before the recorder moved into the kit's namespace.
using kit::HostMessage;
using kit::HostRecorder;

#endif  // BRINDLE_TESTS_KIT_HOST_RECORDER_H
