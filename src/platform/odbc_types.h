// The ODBC driver manager's types alone (handles, lengths): Windows' own header needs the
// system's basic types before it.
#pragma once

#ifdef _WIN32
#include <windef.h>
#endif
#include <sqltypes.h>
