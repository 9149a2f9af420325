/*
 * Serves a store's bytes by offset, from a regular file or a caller's buffer, behind one
 * interface. Both sources clamp reads to a size fixed at creation, so reading past the end gives a
 * short or zero count, not an error.
 */
#include "carve/ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace carve {
namespace {

class FileSource : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  int64_t Read(uint64_t offset, void* out, size_t n) const override {
    if (offset >= size_) return 0;
    // Comparing with the remainder avoids overflow in offset + n: size 100, offset 90, n 20 gives
    // n = 10.
    if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
    size_t done = 0;
    while (done < n) {
      // pread may return less than asked, so each pass resumes at offset + done.
      ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done,
                            static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        // Bytes copied by earlier passes are not reported.
        return -1;
      }
      if (got == 0) break;  // the file shrank under us
      done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int fd_;
  uint64_t size_;
};

class BytesSource : public ByteSource {
 public:
  BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  int64_t Read(uint64_t offset, void* out, size_t n) const override {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
    if (n > 0) std::memcpy(out, data_ + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // st_size bounds every later read, so only regular files are accepted.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // The source now owns fd and closes it when destroyed.
  return std::unique_ptr<ByteSource>(new FileSource(fd, static_cast<uint64_t>(st.st_size)));
}

std::unique_ptr<ByteSource> MemorySource(const uint8_t* data, size_t size) {
  // Null becomes an empty source, whose Read returns 0 before touching the pointer.
  if (data == nullptr) size = 0;
  return std::unique_ptr<ByteSource>(new BytesSource(data, size));
}

}  // namespace carve
