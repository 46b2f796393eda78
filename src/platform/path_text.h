// Paths are UTF-8 text inside the program. These two turn such a text into a
// std::filesystem::path and back, the only way the program crosses between the two: a path
// built from a narrow std::string, or its .string(), reads the text in the C library's locale
// on Windows (byte by byte, not as UTF-8), so a folder named in Chinese would name another
// folder. On Linux both keep the bytes exactly as they are, valid UTF-8 or not. Streams and C
// files are opened by the path object (FsPath), never by a narrow name, for the same reason.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlund::platform {

// The path a UTF-8 text names. On Windows an invalid byte becomes U+FFFD, as at every other
// Windows call of the program.
std::filesystem::path FsPath(std::string_view utf8);
// The path as UTF-8 text, its separators as they are.
std::string PathString(const std::filesystem::path& path);
// std::fopen of a UTF-8 path (through _wfopen on Windows); `mode` as fopen takes it.
std::FILE* OpenCFile(const std::string& path, const char* mode);
// The program's command-line arguments as UTF-8, argv[0] first: on Windows read again from the
// wide command line (the C runtime's argv holds them in the ANSI code page, which cannot hold
// every name), elsewhere `argv` as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace vorlund::platform
