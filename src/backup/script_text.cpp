/*
 * Turns values into text for the command files the engines write, and writes those files. Shell
 * values are single-quoted and joined by blanks. Batch values stay bare when harmless, else they
 * are double-quoted with "%" doubled. A database name goes through LibpqQuoted. WriteCommandFile
 * runs removal and exclusive creation inside TrapErrors, so its caller gets a boolean rather than
 * an exception.
 */
#include "backup/script_text.h"

#include <cerrno>

#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {

std::string ShellQuote(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') {
            // Example: it's becomes 'it'\''s'. The quote closes the quoted stretch, an escaped
            // quote follows, and a new stretch opens.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string ShellCommandLine(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += ShellQuote(a);
    }
    return out;
}

std::string BatQuote(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\r' || c == '\n') {
            throw RunError(kErrInvalidArgument,
                           "a batch line cannot carry this value safely: " + value);
        }
        out += c;
        // Example: 50% becomes "50%%".
        if (c == '%') out += '%';
    }
    return out + "\"";
}

std::string BatArg(const std::string& value) {
    // An empty value is never plain, so it comes out as "" and still takes its place on the line.
    bool plain = !value.empty();
    for (char c : value) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || c == '@' ||
                        c == '$' || c == '#';
        if (!ok) plain = false;
    }
    return plain ? value : BatQuote(value);
}

std::string PgDbNameArg(const std::string& dbName) { return "dbname=" + LibpqQuoted(dbName); }

bool WriteCommandFile(platform::Env& env, const std::string& path, const std::string& bytes) {
    return TrapErrors("WriteTEXT", ErrorReport::Box, [&] {
        if (const std::error_code err = env.RemoveFile(path);
            err && err != std::errc::no_such_file_or_directory) {
            throw RunErrorFromCode(err, "delete " + path);
        }
        // A new file, never through a link planted in its place; the umask may have taken
        // bits away, and the owner must be able to run it.
        WriteBytesToFile(env, path, bytes, platform::FileOpen::CreateNew, 0700, /*forceMode=*/true);
    });
}

}  // namespace vorlund
