// Marks the threads that must not enter the locked entry points: the pool's
// own threads, and a host thread that already holds the package lock. A
// host callback running on such a thread and calling back in would wait on
// itself (a worker joined by its own call, or the lock taken twice).
#ifndef BRINDLE_PIPELINE_PACKAGE_THREADS_H
#define BRINDLE_PIPELINE_PACKAGE_THREADS_H

// True on a marked thread.
bool InPackageThread() noexcept;

// Marks the calling thread for the scope's lifetime.
class PackageThreadScope {
 public:
  PackageThreadScope() noexcept;
  ~PackageThreadScope();
  PackageThreadScope(const PackageThreadScope&) = delete;
  PackageThreadScope& operator=(const PackageThreadScope&) = delete;

 private:
  bool previous_;
};

#endif  // BRINDLE_PIPELINE_PACKAGE_THREADS_H
