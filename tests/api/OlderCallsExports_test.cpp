// The older per-type calls as the host binds them in the loaded library:
// documents come back through the out-parameters, never through the host
// callback, and the host frees them with the library's FreeSearchData.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "common/JsonText.h"
#include "drivers/OlderCallsMerge.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"

namespace {

struct Library {
  Library() : handle(dlopen(BRINDLE_SDK_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  void* Find(const char* name) const { return dlsym(handle, name); }
  void* handle;
};

using SearchFn = int (*)(const char*, char**, int*, int, HostCallback);
using PackageFn = int (*)(PackageParam, char**, int*, HostCallback);
using FreeFn = void (*)(char*);

TEST(OlderCallsExports, TheHostSearchesAndMergesThroughTheLoadedLibrary) {
  Library sdk;
  ASSERT_NE(nullptr, sdk.handle) << dlerror();
  auto search =
      reinterpret_cast<SearchFn>(sdk.Find("_Z13SearchSMSDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE"));
  auto package = reinterpret_cast<PackageFn>(
      sdk.Find("_Z14PackageSMSData12PackageParamPPcPiPFi18CallbackTypeExtendPKciE"));
  auto release = reinterpret_cast<FreeFn>(sdk.Find("_Z14FreeSearchDataPc"));
  auto config = static_cast<std::string*>(sdk.Find("_Z15s_config_folderB5cxx11"));
  ASSERT_TRUE(search && package && release && config);
  const char* others[] = {
      "_Z18SearchWhatsappDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z17SearchContactDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z14SearchNoteDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z16SearchWeChatDataPKcPPcPiiPFi18CallbackTypeExtendS0_iE",
      "_Z18PackageContactData12PackageParamPPcPiPFi18CallbackTypeExtendPKciE",
      "_Z23PackageSafariDataExtendRKSt6vectorIN4Json5ValueESaIS1_EERNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESa"
      "IcEEEPFi18CallbackTypeExtendPKciE",
      "_Z11PackageDataRKSt6vectorIN4Json5ValueESaIS1_EEiRS1_P15ProgressManagerRKSt8functionIFbS1_S1_EE",
  };
  for (const char* name : others) {
    SCOPED_TRACE(name);
    EXPECT_NE(nullptr, sdk.Find(name));
  }

  const std::string saved = *config;
  *config = BRINDLE_CONFIG_DIR;
  kit::TempDir backup;
  ASSERT_EQ(
      "", kit::BuildBackup(backup.path(),
                           {kit::BackupFile::Sql("HomeDomain", "Library/SMS/sms.db", "CREATE TABLE t (x);")},
                           kit::BackupLayout::kSubfolders));
  kit::HostRecorder host;
  char* out = nullptr;
  int length = 0;
  ASSERT_EQ(0, search(backup.path().c_str(), &out, &length, 0, &kit::HostRecorder::Callback));
  const std::string empty(out, static_cast<size_t>(length));
  release(out);
  Json::Value document;
  ASSERT_EQ(0, ParseStringToJson(empty.data(), static_cast<int>(empty.size()), document));
  EXPECT_TRUE(document["is_exist"].asBool());
  EXPECT_TRUE(document["SMS_content"].isNull());

  const std::string found = R"({"size": 1, "is_exist": true, "SMS_content": [{"phone_number": "1"}]})";
  const char* texts[] = {empty.c_str(), found.c_str()};
  const int lengths[] = {static_cast<int>(empty.size()), static_cast<int>(found.size())};
  ASSERT_EQ(0, package(PackageParam{texts, lengths, 2}, &out, &length, &kit::HostRecorder::Callback));
  ASSERT_EQ(0, ParseStringToJson(out, length, document));
  release(out);
  EXPECT_EQ(1, document["size"].asInt());
  EXPECT_EQ("1", document["SMS_content"][0]["phone_number"].asString());
  EXPECT_TRUE(host.Messages().empty());
  *config = saved;
}

}  // namespace
