// The prepared statement lives in common/PreparedStatement.h; this name
// stays for the readers that include it from here.
#ifndef BRINDLE_EXTRACT_SYSTEM_PREPARED_STATEMENT_H
#define BRINDLE_EXTRACT_SYSTEM_PREPARED_STATEMENT_H

#include "common/PreparedStatement.h"

#endif  // BRINDLE_EXTRACT_SYSTEM_PREPARED_STATEMENT_H
