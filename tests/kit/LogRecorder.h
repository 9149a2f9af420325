// The older name of kit::LogCapture, for tests that still use it.
#ifndef BRINDLE_TESTS_KIT_LOG_RECORDER_H
#define BRINDLE_TESTS_KIT_LOG_RECORDER_H

#include "kit/TestKit.h"

using LogRecorder = kit::LogCapture;

#endif  // BRINDLE_TESTS_KIT_LOG_RECORDER_H
