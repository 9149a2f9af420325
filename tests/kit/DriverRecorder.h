// Recording drivers: while a DriverRecorder lives, every entry of the driver
// table is a recorder that keeps the document it was handed and returns the
// result set for its kind. The built-in drivers come back when it goes.
#ifndef BRINDLE_TESTS_KIT_DRIVER_RECORDER_H
#define BRINDLE_TESTS_KIT_DRIVER_RECORDER_H

#include <json/json.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/DriverTable.h"

struct DriverCall {
  DriverKind kind;
  std::string text;  // the document text as handed over
  int length = 0;    // the length argument
  Json::Value document;  // the text parsed back (null when it did not parse)
  HostCallback callback = nullptr;
};

// One recorder at a time.
class DriverRecorder {
 public:
  DriverRecorder();
  ~DriverRecorder();
  DriverRecorder(const DriverRecorder&) = delete;
  DriverRecorder& operator=(const DriverRecorder&) = delete;

  // What the driver of `kind` returns from now on (0 until set).
  void SetResult(DriverKind kind, int result);
  // Runs inside every recorded call, on the driver's thread, before it
  // returns: for checks of what the caller holds while a driver runs.
  void SetProbe(std::function<void(DriverCall&, DriverMaps&)> probe);
  // Removes the driver of `kind`, as for a type not built in.
  void Remove(DriverKind kind);

  std::vector<DriverCall> Calls() const;
  std::vector<DriverKind> Kinds() const;
  std::vector<DriverCall> Of(DriverKind kind) const;
  void Clear();

  // The recorder behind every recording driver.
  static int Record(DriverKind kind, const char* json, int length, DriverMaps& maps,
                    HostCallback callback);

 private:
  mutable std::mutex mutex_;
  std::vector<DriverCall> calls_;
  std::map<DriverKind, int> results_;
  std::function<void(DriverCall&, DriverMaps&)> probe_;
};

// Builds the sample backup at `backup` (subfolder layout) and runs a
// package over it (configuration in `configFolder`, temporary files in
// `tempFolder`, messages to `host`) with recording drivers; `calls` gets
// the documents the dispatch handed each driver. "" or the problem.
std::string RecordSampleBackupCalls(const std::string& backup, const std::string& configFolder,
                                    const std::string& tempFolder, HostCallback host,
                                    std::vector<DriverCall>& calls);

// `text` parsed as JSON, or null when it does not parse (for expected
// documents written in tests).
Json::Value ParseJsonOrNull(const std::string& text);

#endif  // BRINDLE_TESTS_KIT_DRIVER_RECORDER_H
