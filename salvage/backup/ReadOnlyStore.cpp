/*
 * Turns a file path into a SQLite URI and opens the store through it. The URI form is needed
 * because the immutable flag is passed as a query parameter, which is also why the path has to be
 * escaped first.
 */
#include "backup/ReadOnlyStore.h"

namespace salvage_backup {

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string ImmutableUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = !path.empty() && path[0] == '/' ? "file://" : "file:";
  uri.reserve(uri.size() + path.size() + 16);
  // Bytes are taken unsigned so that the shift below stays within the 16 digits: 0xC3 becomes
  // "%C3".
  for (unsigned char c : path) {
    if (Unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0f];
    }
  }
  uri += "?immutable=1";
  return uri;
}

int OpenImmutableStore(const std::string& path, sqlite3** db, std::string* error) {
  *db = nullptr;
  // SQLite would open "" as a private temporary database.
  if (path.empty()) {
    if (error != nullptr) *error = "no file name";
    return SQLITE_CANTOPEN;
  }
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(ImmutableUri(path).c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                 nullptr);
  if (rc == SQLITE_OK) {
    *db = handle;
    return rc;
  }
  // The message belongs to the handle, so it is copied before the close. SQLite leaves the handle
  // null when it could not allocate one.
  if (error != nullptr) *error = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
  // A failed open can still leave a handle that has to be released; closing null does nothing.
  sqlite3_close(handle);
  return rc;
}

}  // namespace salvage_backup
