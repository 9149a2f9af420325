/*
 * Replaces the plain operator new and delete with forms over malloc and free that can fail one
 * allocation, counted separately on each thread. FailAllocation sets the count, each replaced new
 * asks ShouldFail first, and Disarm ends the count and reports whether the failure came.
 */
#include "alloc/FailingAlloc.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long t_remaining = -1;  // -1: disarmed
thread_local bool t_failed = false;

// With a count of 2, two calls pass and the third fails, leaving -1, so the failure disarms
// itself.
bool ShouldFail() {
  if (t_remaining < 0) return false;
  if (t_remaining-- > 0) return false;
  t_failed = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for a failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateNoThrow(std::size_t size) noexcept {
  if (ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace alloc {

void FailAllocation(long n) {
  t_failed = false;
  t_remaining = n;
}

bool Disarm() {
  t_remaining = -1;
  return t_failed;
}

}  // namespace alloc

// Every plain form is replaced, so each pointer goes back to the allocator
// it came from (the sanitizers check that).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
