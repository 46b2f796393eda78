// The ODBC driver manager's headers: unixODBC's here, Windows' own (odbc32) there, which need
// windows.h before them. The data layer calls the narrow functions on both systems: a Windows
// build's UNICODE must not turn them into their UTF-16 forms.
#pragma once

#ifdef _WIN32
#include <windows.h>
#pragma push_macro("UNICODE")
#undef UNICODE
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#ifdef _WIN32
#pragma pop_macro("UNICODE")
#endif
