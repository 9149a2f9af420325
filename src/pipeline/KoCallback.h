// The callback record of a package: the stop word and the host's function.
#ifndef BRINDLE_PIPELINE_KO_CALLBACK_H
#define BRINDLE_PIPELINE_KO_CALLBACK_H

#include "api/PackageTypes.h"
#include "pipeline/KoDealControl.h"

struct KoCallback {
  KoDealControl* deal_control = nullptr;  // not owned; lives for the process
  HostCallback callback = nullptr;        // may be null: then nothing is sent
};

#endif  // BRINDLE_PIPELINE_KO_CALLBACK_H
