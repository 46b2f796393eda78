// Small stateless helpers for paths, file tests and SQL text literals. Paths are taken apart
// at both "\" and "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlund {

// True for an existing folder; false for files, missing paths and empty text.
bool DirExists(const std::string& path);
// True for an existing path that is not a folder.
bool FileExists(const std::string& path);
// `path` + `separator` unless it is empty or already ends with the separator.
std::string AddBackslash(const std::string& path, const std::string& separator = "/");
// The text before the last separator; empty when there is none or it is the first character.
std::string GetPath(const std::string& path);
// The text after the last separator; the whole text when there is none.
std::string GetFileName(const std::string& path);
// The text before the last "." (file names only: the search does not stop at separators).
std::string GetFileNameNoExt(const std::string& name);
// The text after the last "."; empty when there is none or the "." is last.
std::string GetFileExt(const std::string& name);
// The value as an SQL text literal: "'" doubled, trimmed of blanks, enclosed in "'".
// No value at all (nullopt) gives "''".
std::string SQLQuote(const std::optional<std::string>& value);
// SQLQuote of a value, appended to `out` (the CSV export writes millions of them).
void AppendSQLQuote(std::string& out, std::string_view value);
std::string SQLQuoteStr(const std::optional<std::string>& value);
// `text` between `open` and `close`, each `close` inside doubled, so that nothing the text holds
// ends it early: "..." and [...] identifiers, '...' literals.
std::string Enclosed(const std::string& text, char open, char close);
// `text` as a libpq connection-option value: between single quotes, with "'" and "\" escaped.
std::string LibpqQuoted(const std::string& text);

// Trims blanks at both ends (spaces only, like the classic Trim).
std::string TrimText(const std::string& s);
// The parts of `text` between the separators, each trimmed; empty parts are left out.
std::vector<std::string> SplitTrimmed(const std::string& text, char separator);
// `text` with every control character written as visible text: "\r", "\n", "\t", else
// "\x" and two hex digits (ESC "\x1b", DEL "\x7f"), and the UTF-8 C1 controls as "\u0080" to
// "\u009f"; all else byte for byte. A name or message shown this way can neither start a line
// of its own in a log nor steer a terminal.
std::string EscapeControlChars(const std::string& text);
// ASCII upper-casing, as the program compares type codes and flags.
std::string UpperText(const std::string& s);

}  // namespace vorlund
