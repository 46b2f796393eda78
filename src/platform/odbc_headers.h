// The ODBC driver manager's headers: unixODBC's here, Windows' own (odbc32) there, which need
// windows.h before them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
