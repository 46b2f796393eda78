// File primitives shared by the logs, the settings store and the list file: append one piece
// of text in the ANSI code page, read a whole file, and replace a whole file atomically. Each
// goes through the environment it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/platform.h"

namespace vorlund {

inline constexpr std::string_view kCrLf = "\r\n";
// `text` with every bare line feed turned into CR LF (the line ends of the files and mails
// that are read on Windows too); CR LF already there stays as it is.
std::string ToCrLf(std::string_view text);

// Opens `path` for appending (creating it), writes `utf8Text` converted to the ANSI code page,
// closes. Throws RunError when the file cannot be opened or written.
void AppendAnsiText(platform::Env& env, const std::string& path, std::string_view utf8Text);
// AppendAnsiText for a log file: a symbolic link at `path` is refused (RunError), never
// followed, so nobody who can write in the log's folder can aim the lines at another file.
void AppendLogText(platform::Env& env, const std::string& path, std::string_view utf8Text);
// Appends raw bytes (no conversion). Throws RunError.
void AppendBytes(platform::Env& env, const std::string& path, std::string_view bytes);
// Opens `path` as `how` says (a new file gets `mode`), writes all of `bytes`, gives the file
// `mode` whatever the umask took away when `forceMode` is set, closes. Throws RunError.
void WriteBytesToFile(platform::Env& env, const std::string& path, std::string_view bytes,
                      platform::FileOpen how, int mode, bool forceMode = false);

// Reads the whole file as bytes. Throws RunError when it cannot be read.
std::string ReadFileBytes(platform::Env& env, const std::string& path);
// Like ReadFileBytes, but a missing or unreadable file gives an empty text.
std::string ReadFileBytesOrEmpty(platform::Env& env, const std::string& path);
// The file's lines, split at LF (the LF not included); a missing file gives none. Throws
// RunError when a file that is there cannot be read.
std::vector<std::string> ReadLinesIfExists(platform::Env& env, const std::string& path);

// Replaces `path` with `bytes` through a temporary file in the same folder and a rename, so a
// crash or a full disk leaves either the old or the new file, never half of one. `mode` is the
// new file's permission; a negative value keeps the old file's mode (0644 for a new file).
// Throws RunError.
void WriteFileAtomically(platform::Env& env, const std::string& path, std::string_view bytes,
                         int mode = -1);

}  // namespace vorlund
