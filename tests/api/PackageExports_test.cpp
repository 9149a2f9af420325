// The shared library as the host loads it: the entry points under names that
// encode their parameter types, the exported data, and nothing of the
// library's inner classes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "api/PackageTypes.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"

namespace {

// Loads the shared library with dlopen, as a host would, and checks it from outside: exported
// names resolve, inner names do not, and a package runs through pointers fetched by name. Library
// owns the handle, so a pointer from Find is good only while the Library lives. Assert the handle
// before calling Find, since glibc takes a null handle as the default search scope.
struct Library {
  // RTLD_NOW resolves undefined functions at load, so a missing one fails here and not in a later
  // call.
  Library() : handle(dlopen(BRINDLE_SDK_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  void* Find(const char* name) const { return dlsym(handle, name); }
  void* handle;
};

TEST(PackageExports, HostBindsToTheTypedNames) {
  Library sdk;
  ASSERT_NE(nullptr, sdk.handle) << dlerror();
  // In _Z15InitPackageDataPKcS0_S0_, 15 is the length of the name, PKc is const char*, and each
  // S0_ repeats that type. Changing a parameter therefore changes the name a host looks up.
  const char* exported[] = {
      "_Z15InitPackageDataPKcS0_S0_",                // InitPackageData(const char*, const char*, const char*)
      "_Z17UninitPackageDatav",                      // UninitPackageData()
      "_Z12StartPackagePFi18CallbackTypeExtendPKciE",  // StartPackage(int (*)(CallbackTypeExtend, const char*, int))
      "_Z11StopPackagev",                            // StopPackage()
      "_Z14AddPackageFilePKci",                      // AddPackageFile(const char*, int)
      "_Z20AddPackageFileFinishv",                   // AddPackageFileFinish()
      "_Z15AddTypeNeedScan8ScanType",                // AddTypeNeedScan(ScanType)
      "deal_control", "uninti_lock", "need_scan_set", "has_subdirectory", "is_device_backup",
      "is_photo_folder", "is_voice_memo_folder", "is_low_ios_ver",
      "_Z15s_config_folderB5cxx11", "_Z13s_temp_folderB5cxx11",
  };
  for (const char* name : exported) {
    SCOPED_TRACE(name);
    EXPECT_NE(nullptr, sdk.Find(name));
  }
  // Update these names when an inner signature changes: a name that exists nowhere gives null as
  // well.
  const char* hidden[] = {
      "_ZN12KoThreadPool5StartEv",
      "_ZN13KoPackageData5StartEPFi18CallbackTypeExtendPKciE",
      "_Z32deserialization_input_files_infoPKciR15PackageFileItem",
      "_Z15SendHostMessagePFi18CallbackTypeExtendPKciES_RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
      "_Z12IsScanWanted8ScanType",
  };
  for (const char* name : hidden) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, sdk.Find(name));
  }
}

TEST(PackageExports, ALoadedLibraryRunsAPackage) {
  Library sdk;
  ASSERT_NE(nullptr, sdk.handle) << dlerror();
  using Init = void (*)(const char*, const char*, const char*);
  using Start = int (*)(int (*)(CallbackTypeExtend, const char*, int));
  using Plain = void (*)();
  // The mangled name leaves out the return type, so these casts must be kept in step by hand.
  auto init = reinterpret_cast<Init>(sdk.Find("_Z15InitPackageDataPKcS0_S0_"));
  auto start = reinterpret_cast<Start>(sdk.Find("_Z12StartPackagePFi18CallbackTypeExtendPKciE"));
  auto finish = reinterpret_cast<Plain>(sdk.Find("_Z20AddPackageFileFinishv"));
  auto uninit = reinterpret_cast<Plain>(sdk.Find("_Z17UninitPackageDatav"));
  ASSERT_TRUE(init && start && finish && uninit);

  kit::TempDir dir;
  kit::HostRecorder host;
  init("brindle-tests", dir.path().c_str(), dir.path().c_str());
  EXPECT_EQ(0, start(&kit::HostRecorder::Callback));
  finish();
  uninit();
  // With no input added, the whole run is the begin message followed by the end message.
  EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgProgressBegin, kMsgPackageEnd}), host.Codes());
}

}  // namespace
