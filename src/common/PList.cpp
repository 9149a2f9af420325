/*
 * Loads property-list files into libplist trees, writes trees back in binary form, and supplies
 * the release and text helpers for them. A file passes from disk to memory, then through the shape
 * check, and only then to libplist. Loading and saving catch exceptions and report failure as null
 * or false, so callers must test the result. A loaded root needs one owner to release it, and
 * CFObjectHandleKeeper can be that owner for a scope.
 */
#include "common/PList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "DeviceSalvage.h"
#include "common/PListShape.h"
#include "common/PListValue.h"
#include "common/ResultCodes.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string SlashPath(const char* path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The whole file, or false when it cannot be read in full.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // libplist takes a 32-bit length.
    if (bytes.size() >= std::numeric_limits<uint32_t>::max()) return false;
  }
  // fread returns 0 both at the end of the file and on an error, so ferror is what tells a whole
  // file from a partial one.
  return !std::ferror(file.get());
}

}  // namespace

void* ParsePList(const char* path) {
  if (!path || !*path) return nullptr;
  try {
    std::vector<char> bytes;
    if (!ReadWholeFile(SlashPath(path), bytes) || bytes.empty()) return nullptr;
    // Taken before the NUL is appended below, so the length given to libplist leaves that byte
    // out.
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const PListShape shape = CheckPListShape(bytes.data(), bytes.size(), false);
    if (shape != PListShape::kFits) {
      Log(3, "ERROR CODE : %d, property list %s refused: %s\n", kResultPlistInvalid, path,
          PListShapeText(shape));
      return nullptr;
    }
    // A NUL after the bytes costs nothing and keeps any text scan in bounds.
    bytes.push_back('\0');
    plist_t list = nullptr;
    plist_from_memory(bytes.data(), length, &list);
    return list;
  } catch (...) {
    return nullptr;
  }
}

bool SavePList(const void* list, const char* path) {
  if (!list || !path || !*path) return false;
  try {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(const_cast<void*>(list), &bytes, &length);
    if (!bytes) return false;
    std::unique_ptr<char, void (*)(char*)> owned(bytes, plist_to_bin_free);
    // "wb" empties an existing file, so the list is serialized first: one that cannot be
    // serialized leaves the old file as it was.
    FilePtr file(std::fopen(SlashPath(path).c_str(), "wb"));
    if (!file) return false;
    if (std::fwrite(bytes, 1, length, file.get()) != length) return false;
    // Closed by hand because buffered bytes may be written only now, and FileCloser would drop the
    // error; release() prevents a second close.
    return std::fclose(file.release()) == 0;
  } catch (...) {
    return false;
  }
}

void ReleasePList(const void* list) {
  plist_value::ReleaseIfOwned(const_cast<void*>(list), true);
}

void CFObjectHandleKeeper::Free() {
  ReleasePList(object);
  object = nullptr;
}

void CFObjectHandleKeeper::Attach(const void* other) {
  // Without this test, attaching the held root again would release it and keep a dangling pointer.
  if (other == object) return;
  ReleasePList(object);
  object = other;
}

const void* CFObjectHandleKeeper::Detach() {
  const void* held = object;
  object = nullptr;
  return held;
}

std::string CStringConverter::Unicode2Utf8(std::wstring text) {
  std::string out;
  for (wchar_t wc : text) {
    if (wc == L'\0') break;
    const long cp = static_cast<long>(wc);
    // One bad value discards the whole text, so a path is not turned into a different, shorter
    // one.
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string();
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+20AC, for example, splits into 2, 0x02 and 0x2C and gives E2 82 AC.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}
