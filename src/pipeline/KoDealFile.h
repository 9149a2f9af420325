// Per-package collector of input files by data type: the worker pool hands
// it each queued item; the final pass runs when the pool destroys it.
#ifndef BRINDLE_PIPELINE_KO_DEAL_FILE_H
#define BRINDLE_PIPELINE_KO_DEAL_FILE_H

#include "pipeline/InputFiles.h"
#include "pipeline/KoCallback.h"
#include "pipeline/KoDealControl.h"

class KoDealFile {
 public:
  // Borrows both; they outlive this object.
  KoDealFile(KoDealControl* deal_control, KoCallback* callback);

  // Runs FinalDeal on the calling thread, then frees the containers. The
  // pool destroys it only after every worker and the listener have ended.
  ~KoDealFile();

  KoDealFile(const KoDealFile&) = delete;
  KoDealFile& operator=(const KoDealFile&) = delete;

  // Files every file of `item`, in order; called by several workers at once.
  // Always returns 0.
  int Deal(const PackageFileItem& item);

  // The last scans of the package (photos left over, calendar, reminders).
  // Returns 0.
  int FinalDeal();

 private:
  KoDealControl* deal_control;
  KoCallback* callback;
};

#endif  // BRINDLE_PIPELINE_KO_DEAL_FILE_H
