#include "pipeline/KoDealFile.h"

KoDealFile::KoDealFile(KoDealControl* deal_control, KoCallback* callback)
    : deal_control(deal_control), callback(callback) {}

KoDealFile::~KoDealFile() { FinalDeal(); }

int KoDealFile::Deal(const PackageFileItem& item) {
  (void)item;
  return 0;
}

int KoDealFile::FinalDeal() { return 0; }
