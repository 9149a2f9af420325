/*
 * Takes host messages through a static callback that finds the current recorder in an atomic
 * pointer, so they may arrive on any thread. Record stores a copy under the mutex, wakes the
 * waiting methods and then runs the handler. The reading methods filter a copy of the list, while
 * the waiting ones test the list itself under the lock.
 */
#include "kit/HostRecorder.h"

#include <atomic>

#include "pipeline/HostMessages.h"

namespace kit {

namespace {
std::atomic<HostRecorder*> g_current{nullptr};
}  // namespace

HostRecorder::HostRecorder() { g_current.store(this); }

HostRecorder::~HostRecorder() {
  HostRecorder* self = this;
  // Clears the pointer only if it still names this recorder, so a newer one that has taken over
  // stays installed.
  g_current.compare_exchange_strong(self, nullptr);
}

int HostRecorder::Callback(CallbackTypeExtend code, const char* text, int length) {
  HostRecorder* recorder = g_current.load();
  return recorder != nullptr ? recorder->Record(code, text, length) : 0;
}

int HostRecorder::Record(CallbackTypeExtend code, const char* text, int length) {
  HostMessage message;
  message.code = code;
  message.null_text = text == nullptr;
  message.length = length;
  if (text != nullptr && length >= 0) {
    message.text.assign(text, static_cast<size_t>(length));
    // Reads one byte past the text: for length 2 it looks at text[2], so the sender's buffer must
    // be readable there.
    message.nul_after = text[length] == '\0';
  }
  message.thread = std::this_thread::get_id();
  std::function<void(const HostMessage&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    // Copied so that it can run after the lock is released. The message is already stored by then,
    // so a handler that calls Messages() sees it.
    handler = handler_;
  }
  changed_.notify_all();
  if (handler) handler(message);
  return 0;
}

void HostRecorder::SetHandler(std::function<void(const HostMessage&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HostMessage> HostRecorder::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<HostMessage> HostRecorder::OfCode(CallbackTypeExtend code) const {
  std::vector<HostMessage> out;
  for (const HostMessage& m : Messages()) {
    if (m.code == code) out.push_back(m);
  }
  return out;
}

std::vector<CallbackTypeExtend> HostRecorder::Codes() const {
  std::vector<CallbackTypeExtend> out;
  for (const HostMessage& m : Messages()) out.push_back(m.code);
  return out;
}

bool HostRecorder::WaitUntil(const std::function<bool(const std::vector<HostMessage>&)>& done,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // `done` is tested before the first wait, so earlier messages count. It runs with the mutex held
  // and must use the list it is given, as calling Messages() from it would deadlock.
  return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
}

bool HostRecorder::WaitForCode(CallbackTypeExtend code, size_t count,
                               std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&](const std::vector<HostMessage>& messages) {
        size_t n = 0;
        for (const HostMessage& m : messages) n += m.code == code ? 1 : 0;
        return n >= count;
      },
      timeout);
}

ScopedHostTextLimit::ScopedHostTextLimit(size_t limit) { SetHostTextLimitForTests(limit); }
// Passes 0 rather than the previous limit, so an inner scope does not bring back the limit of an
// outer one.
ScopedHostTextLimit::~ScopedHostTextLimit() { SetHostTextLimitForTests(0); }

}  // namespace kit
