#include "platform/path_text.h"

#ifdef _WIN32
#include "platform/win32_common.h"
// (after windows.h)
#include <shellapi.h>
#endif

namespace vorlund::platform {

#ifdef _WIN32

// The same conversions as the seam's own Windows calls, so that a name reaches Windows alike
// whichever way it goes.
std::filesystem::path FsPath(std::string_view utf8) {
    return std::filesystem::path(win32::Wide(utf8));
}

std::string PathString(const std::filesystem::path& path) { return win32::Utf8(path.native()); }

std::FILE* OpenCFile(const std::string& path, const char* mode) {
    return ::_wfopen(win32::Wide(path).c_str(), win32::Wide(mode).c_str());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win32::Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

#else

// char8_t text is taken byte for byte into a POSIX path, and given back byte for byte.
std::filesystem::path FsPath(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathString(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::FILE* OpenCFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace vorlund::platform
