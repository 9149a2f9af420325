// Per-package collector of input files by data type. Workers hand it one
// work item at a time (several at once); Deal classifies each file, files it
// into its type's container under a role key, and ScanFiles then runs the
// type's driver as soon as the type's set of files is complete. The final
// pass (FinalDeal) runs when the pool destroys it.
//
// Locking: every container has its own mutex, held for one insertion by
// Deal and from the completeness check to the driver's return by a scan (a
// media flush holds it only while it takes the files out); no thread holds
// two container mutexes at once. The two maps have a
// reader-writer lock each, taken after the container's mutex: exclusive by
// the step that fills the map (Contacts, Photos), shared by the steps whose
// drivers read it. `manifest_mutex` guards the two manifest paths,
// `mbdb_domains_mutex` the Manifest.mbdb's domains (held for their one read,
// never with another mutex of this object).
#ifndef BRINDLE_PIPELINE_KO_DEAL_FILE_H
#define BRINDLE_PIPELINE_KO_DEAL_FILE_H

#include <json/json.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/PackageTypes.h"
#include "drivers/DriverTable.h"
#include "drivers/PhoneNameMap.h"
#include "extract/system/PhotoPathMap.h"
#include "pipeline/InputFiles.h"
#include "pipeline/HostMessages.h"
#include "pipeline/KoCallback.h"
#include "pipeline/KoDealControl.h"

// One data type's database files: role key to file, the first filed keeps
// its key.
struct MultiThreadDBFilesType {
  std::map<std::string, FileItem> files;
  std::mutex mutex;
};

// Per-account files: account to role key to file. `files` is never used.
struct MultiAccountType {
  std::map<std::string, FileItem> files;
  std::map<std::string, std::map<std::string, FileItem>> accounts;
  std::mutex mutex;
};

// Per-account attachments, each account's in filing order.
struct MultiAccountMediaType {
  std::map<std::string, std::vector<FileItem>> files;
  std::mutex mutex;
};

// Media files of one kind in filing order, repeats kept.
struct MultiThreadMediaFilesType {
  std::vector<FileItem> files;
  std::mutex mutex;
};

class MbdbDomains;

// Which WeChat accounts a scan takes.
enum class WeChatAccounts {
  kComplete,   // all five roles: the dispatch
  kDatabases,  // at least the session, message and contact databases: the final pass
};

class KoDealFile {
 public:
  // Borrows both (either may be null); they outlive this object.
  KoDealFile(KoDealControl* deal_control, KoCallback* callback);

  // Runs FinalDeal on the calling thread, then frees the containers. The
  // pool destroys it only after every worker and the listener have ended.
  ~KoDealFile();

  KoDealFile(const KoDealFile&) = delete;
  KoDealFile& operator=(const KoDealFile&) = delete;

  // Classifies and files every file of `item`, in order, running ScanFiles
  // after each file that exists. A store's log or journal (a relative path
  // ending in "-wal" or "-journal") is no file of its own: it goes with its
  // store of the same list to the driver (FileItem::companions) and is
  // never classified, filed or scanned. A file that cannot be filed (no account can
  // be cut from its path) is logged at level 3 and skipped; nothing thrown
  // below gets out. Always returns 0.
  int Deal(const PackageFileItem& input);
  // The same on an item the caller gives up (the pool's): no copy.
  int Deal(PackageFileItem&& item);

  // Runs the steps of file type `type`: the type's database scans (each
  // gated by the wanted types, under its container's mutex, with its
  // completeness rule), the contacts and photos chains, the media and
  // manifest flushes. A failed driver becomes message 69. A type without a
  // built driver is skipped with a level-3 line. Always returns 0.
  int ScanFiles(CallbackTypeExtend type);

  // The last scans of the package: every database type still holding files
  // (Contacts with what it has, its dependants, WhatsApp, other notes,
  // WeChat accounts with their three databases), Photos left over, Viber,
  // Calendar and Reminders. Returns 0.
  int FinalDeal();

  // Reports the media files of `files` to the host (app media collection):
  // the flushes hand it the files they took out of a container. Defined by
  // the app-media unit (pipeline/AppMedia.h).
  void ProcessAppMedia(MultiThreadMediaFilesType& files, CallbackTypeExtend kind,
                       HostCallback unused);

  // Copies of the manifest paths, read under `manifest_mutex`.
  std::string ManifestDbPath() const;
  std::string ManifestMbdbPath() const;

  // The domains of the Manifest.mbdb at `path` (null for ""): read at the
  // first media file that needs them and kept for the package, read again
  // only for another path. Defined by the app-media unit.
  std::shared_ptr<const MbdbDomains> MbdbDomainsOf(const std::string& path);

  KoDealControl* deal_control;
  KoCallback* callback;
  MultiThreadDBFilesType voice_memos_files;
  MultiThreadDBFilesType voice_mail_files;
  MultiAccountType kik_files;
  MultiAccountMediaType kik_media_files;
  MultiThreadDBFilesType viber_files;
  MultiThreadDBFilesType callhistory_files;
  MultiThreadDBFilesType safari_files;
  MultiAccountType line_files;
  MultiThreadDBFilesType tango_files;
  MultiThreadDBFilesType contact_files;
  MultiThreadDBFilesType sms_files;
  MultiThreadDBFilesType notes_files;
  MultiThreadDBFilesType calendar_files;
  MultiThreadDBFilesType safari_his_files;
  MultiThreadDBFilesType whatsapp_files;
  MultiThreadDBFilesType reminder_files;
  MultiAccountType wechat_files;
  MultiThreadDBFilesType ibook_files;
  MultiThreadDBFilesType photo_files;
  MultiThreadDBFilesType other_notes_files;
  MultiThreadMediaFilesType image_files;
  MultiThreadMediaFilesType video_files;
  MultiThreadMediaFilesType media2_files;
  MultiThreadMediaFilesType media4_files;
  MultiThreadMediaFilesType notes_media_files;
  std::string manifest_db_path;    // last Manifest.db dealt; "" until one comes
  std::string manifest_mbdb_path;  // last Manifest.mbdb dealt; "" until one comes
  PhoneNameMap contact_map;        // filled by Contacts, read by Messages, Call history, Voicemail
  PhotoPathMap photo_map;          // filled by Photos, read by Viber (and handed to Kik)
  std::atomic<bool> contacts_done{false};
  std::atomic<bool> photos_done{false};
  mutable std::mutex manifest_mutex;
  // The last Manifest.mbdb's domains (MbdbDomainsOf); guarded by
  // `mbdb_domains_mutex`, freed with the package.
  std::shared_ptr<const MbdbDomains> mbdb_domains;
  std::mutex mbdb_domains_mutex;
  std::shared_mutex contact_map_mutex;
  std::shared_mutex photo_map_mutex;
  // Every file dealt but app media (types 1 to 4: they come by the hundred
  // thousand and carry no records): a file handed over again, listed twice
  // or by two calls, would have its records reach the host twice. Guarded
  // by `dealt_mutex`.
  std::unordered_set<std::string> dealt_files;
  std::mutex dealt_mutex;

 private:
  // Which map a driver reads or fills, so the step takes its lock.
  enum class MapAccess { kNone, kReadPhones, kWritePhones, kReadPhotos, kWritePhotos };
  using Rule = std::function<bool(const std::map<std::string, FileItem>&)>;
  struct RoleStep {
    DriverKind kind;
    const char* root;
    ErrorSite site;
    MapAccess access = MapAccess::kNone;
    bool withSize = false;               // the document carries "size": 1
    const char* logFormat = nullptr;     // level-1 line per file, e.g. "viber file %s"
    std::atomic<bool>* done = nullptr;   // set once the driver has returned
  };

  // Companions a list names as entries of their own, by domain and the
  // store's relative path. They hold for the stores of that list only: two
  // phones' lists in one package name the same paths.
  using ListedCompanions = std::map<std::pair<std::string, std::string>, salvage_backup::StoreCompanionPaths>;

  void DealOne(PackageFileItem& item, size_t index, const ListedCompanions& listed);
  // False when `path` was dealt before in this package.
  bool FirstDealing(const std::string& path);
  // Every companion ("-wal", hot "-journal") the item lists.
  static ListedCompanions NoteCompanionEntries(const PackageFileItem& item);
  // The companions of a store: those its own list named, else those lying
  // where the backup's layout (or a copied folder) keeps them.
  static salvage_backup::StoreCompanionPaths CompanionsOf(const FileItem& file, const ListedCompanions& listed);
  bool FileByType(const PackageFileItem& item, size_t index, int type);
  void DealMissingBooksList(const FileItem& file);

  // One database step of a role container: gate, lock, rule, document,
  // driver, error message. An empty container never reaches a driver.
  void RunRoleStep(MultiThreadDBFilesType& container, std::initializer_list<ScanType> gate,
                   const Rule& rule, const RoleStep& step);
  // The driver of `kind`, or null after logging that the type is skipped.
  DriverFn DriverOrSkip(DriverKind kind, const ErrorSite& site) const;
  // Runs `driver` on `document` under the map lock of `access`; a non-zero
  // result goes to the host as message 69 at `site`.
  void CallDriver(DriverFn driver, const Json::Value& document, const ErrorSite& site,
                  MapAccess access);

  void ContactsChain(bool finalPass);
  void PhotosChain();
  void WeChatStep(WeChatAccounts which);
  void AccountsStep(MultiAccountType& accounts, ScanType gate, DriverKind kind, const char* root,
                    const char* listKey, const char* logFormat, const ErrorSite& site,
                    MapAccess access);
  void KikMediaStep();
  void FlushMedia(MultiThreadMediaFilesType& container, CallbackTypeExtend kind);
  void FlushManifestMedia();
  void CalendarStep();
  void RemindersStep();

  HostCallback Host() const { return callback != nullptr ? callback->callback : nullptr; }
};

// Files the item's file at `index` under `role` in `wechat` when its source
// name is the backup name that "AppDomain-com.tencent.xin" gives its path
// from "Documents/"; the account is the 32 characters after "Documents/".
// A path without "Documents/" is logged at level 3 and not filed. The
// caller holds `wechat.mutex`.
void InsertIntoWeChatDBFileMap(const PackageFileItem& item, int index, const std::string& role,
                               MultiAccountType& wechat);

// True when `roles` holds exactly the five WeChat roles' worth of entries.
bool CheckWeChatDBFile(const std::map<std::string, FileItem>& roles);

#endif  // BRINDLE_PIPELINE_KO_DEAL_FILE_H
