// Quoting for the command files the engines write: POSIX shell scripts run here and the
// Windows batch texts kept for a Windows build. Every value that comes from the backup list,
// the settings or the operator goes through one of these, so no value can change the command.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace vorlund {

// One argument for /bin/sh: enclosed in single quotes, an inner "'" written as '\''. Nothing
// inside single quotes is special to the shell, so the value reaches the program unchanged.
std::string ShellQuote(const std::string& value);
// Arguments joined by single blanks, each ShellQuote'd.
std::string ShellCommandLine(const std::vector<std::string>& argv);

// One argument for a batch line: enclosed in double quotes, "%" doubled so the command
// interpreter expands no variable. Throws RunError (5) for a double quote, CR or LF, which a
// quoted stretch cannot hold.
std::string BatQuote(const std::string& value);
// The value as it is when it holds only letters, digits and "_.-@$#", else BatQuote'd.
std::string BatArg(const std::string& value);

// A database name for the PostgreSQL client programs as a connection-string value:
// "dbname='...'" with "'" and "\" escaped. libpq reads a bare name that holds "=" as a whole
// connection string (another server, another user), even after "--"; in this form it is only
// ever a database name.
std::string PgDbNameArg(const std::string& dbName);

// Writes a command file: an old file is removed first, the new one is created exclusively
// with mode 0700 (so a planted link is not followed) and filled with `bytes`. Errors: ErrLog
// "WriteTEXT"; returns false then. The file is removed and written through `env`.
bool WriteCommandFile(platform::Env& env, const std::string& path, const std::string& bytes);

}  // namespace vorlund
