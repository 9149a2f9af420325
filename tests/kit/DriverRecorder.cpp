/*
 * Fills the driver table with generated functions, one for each index below kCount, that all lead
 * to the static Record and from there to the live recorder held in g_recorder. A call becomes a
 * DriverCall, goes through the probe, is stored, and is answered with the result set for its kind.
 * The mutex guards the stored calls, results and probe, since drivers may run on another thread
 * than the test. RecordSampleBackupCalls runs a whole package under such a recorder and hands back
 * what it stored.
 */
#include "kit/DriverRecorder.h"

#include <array>
#include <utility>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"

namespace {

DriverRecorder* g_recorder = nullptr;

// The driver signature has no parameter for its kind, so the kind is fixed as a template argument
// and each kind gets its own function.
template <DriverKind K>
int RecordingDriver(const char* json, int length, DriverMaps& maps, HostCallback callback) {
  return DriverRecorder::Record(K, json, length, maps, callback);
}

// The pack expands in order, so slot i holds the recorder of kind i. The constructor relies on
// this when it uses the index as the kind, so the enumerators must run from 0 to kCount without
// gaps.
template <size_t... I>
constexpr std::array<DriverFn, sizeof...(I)> MakeDrivers(std::index_sequence<I...>) {
  return {&RecordingDriver<static_cast<DriverKind>(I)>...};
}

const std::array<DriverFn, static_cast<size_t>(DriverKind::kCount)> kRecordingDrivers =
    MakeDrivers(std::make_index_sequence<static_cast<size_t>(DriverKind::kCount)>());

}  // namespace

DriverRecorder::DriverRecorder() {
  // Set before the first driver goes in, and cleared only after ResetDrivers, so that an installed
  // recording driver finds its recorder.
  g_recorder = this;
  for (size_t i = 0; i < kRecordingDrivers.size(); ++i) {
    SetDriver(static_cast<DriverKind>(i), kRecordingDrivers[i]);
  }
}

DriverRecorder::~DriverRecorder() {
  ResetDrivers();
  g_recorder = nullptr;
}

void DriverRecorder::SetResult(DriverKind kind, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_[kind] = result;
}

void DriverRecorder::SetProbe(std::function<void(DriverCall&, DriverMaps&)> probe) {
  std::lock_guard<std::mutex> lock(mutex_);
  probe_ = std::move(probe);
}

void DriverRecorder::Remove(DriverKind kind) { SetDriver(kind, nullptr); }

std::vector<DriverCall> DriverRecorder::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<DriverKind> DriverRecorder::Kinds() const {
  std::vector<DriverKind> kinds;
  for (const DriverCall& call : Calls()) kinds.push_back(call.kind);
  return kinds;
}

std::vector<DriverCall> DriverRecorder::Of(DriverKind kind) const {
  std::vector<DriverCall> of;
  for (const DriverCall& call : Calls()) {
    if (call.kind == kind) of.push_back(call);
  }
  return of;
}

void DriverRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

int DriverRecorder::Record(DriverKind kind, const char* json, int length, DriverMaps& maps,
                           HostCallback callback) {
  DriverRecorder* self = g_recorder;
  if (self == nullptr) return 0;
  DriverCall call;
  call.kind = kind;
  // Built from the length, so NUL bytes inside the text are kept. A null pointer or negative
  // length gives an empty text, while call.length keeps the raw argument.
  call.text = json != nullptr && length >= 0 ? std::string(json, static_cast<size_t>(length)) : "";
  call.length = length;
  call.document = ParseJsonOrNull(call.text);
  call.callback = callback;
  std::function<void(DriverCall&, DriverMaps&)> probe;
  {
    // The probe is copied under the lock but runs outside it, because the mutex is not recursive
    // and a probe that called Calls() would deadlock. The current call is not yet in the list
    // then, and what the probe changes in it is recorded.
    std::lock_guard<std::mutex> lock(self->mutex_);
    probe = self->probe_;
  }
  if (probe) probe(call, maps);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->calls_.push_back(std::move(call));
  // Looked up after the probe, so a SetResult made inside the probe already applies to this call.
  auto result = self->results_.find(kind);
  return result == self->results_.end() ? 0 : result->second;
}

Json::Value ParseJsonOrNull(const std::string& text) {
  Json::Value value;
  if (ParseStringToJson(text.c_str(), static_cast<int>(text.size()), value) != 0) return Json::Value();
  return value;
}

std::string RecordSampleBackupCalls(const std::string& backup, const std::string& configFolder,
                                    const std::string& tempFolder, HostCallback host,
                                    std::vector<DriverCall>& calls) {
  const std::string built = kit::BuildSampleBackup(backup, kit::BackupLayout::kSubfolders);
  if (!built.empty()) return built;
  DriverRecorder drivers;
  InitPackageData("brindle-tests", configFolder.c_str(), tempFolder.c_str());
  StartPackage(host);
  const int added = AddBackupFolder(backup.c_str());
  if (added == 0) AddPackageFileFinish();
  UninitPackageData();
  // Copied after UninitPackageData, so driver calls made during that final step are included.
  calls = drivers.Calls();
  return added == 0 ? "" : "AddBackupFolder returned " + std::to_string(added);
}
