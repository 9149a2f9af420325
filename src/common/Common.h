// The shared helpers in one include: backup naming and manifests, SQLite
// rows, JSON text, UTF-8 cleaning, property lists and Base64.
#ifndef BRINDLE_COMMON_COMMON_H
#define BRINDLE_COMMON_COMMON_H

#include "DeviceSalvage.h"
#include "common/BackupFiles.h"
#include "common/Base64.h"
#include "common/ConfigDatabase.h"
#include "common/JsonText.h"
#include "common/KeyedArchive.h"
#include "common/Manifest.h"
#include "common/SqliteRows.h"
#include "common/Utf8.h"

#endif  // BRINDLE_COMMON_COMMON_H
