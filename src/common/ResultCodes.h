// The result codes every reader, filter and driver returns. The values are
// what the host receives in its error messages: they never change.
#ifndef BRINDLE_COMMON_RESULT_CODES_H
#define BRINDLE_COMMON_RESULT_CODES_H

constexpr int kResultOk = 0;
constexpr int kResultStopped = 1;        // the host stopped the scan
constexpr int kResultOpenFailed = 2;     // a database cannot be opened
constexpr int kResultPrepareFailed = 3;  // a statement cannot be prepared
constexpr int kResultBindFailed = 4;     // a parameter cannot be bound
constexpr int kResultStepFailed = 6;     // a step, or the deleted-record search, failed
constexpr int kResultPlistInvalid = 7;   // a property list is missing or invalid
constexpr int kResultDocumentTooLarge = 9;  // a document too long for the callback's int length

#endif  // BRINDLE_COMMON_RESULT_CODES_H
