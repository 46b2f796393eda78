/*
 * Implements the shared Windows test helpers, with paths passed around as UTF-8 strings. FsPath
 * and Utf8 convert between those strings and filesystem paths. RunToEnd drives a process through
 * the platform layer under a time limit.
 */
#include "win_support.h"

#include <windows.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vorlund::wintest {
namespace fs = std::filesystem;

std::filesystem::path FsPath(const std::string& utf8) {
    // Copying the bytes into a u8string makes the path read them as UTF-8, not in the local code
    // page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

TempFolder::TempFolder() {
    std::random_device random;
    // create_directory returns false when the name already exists, so a name collision just tries
    // another random name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("vorlund-wintest-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            path_ = Utf8(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(FsPath(path_), ec);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {
fs::path TestProgramFolder() {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}
}  // namespace

std::string HelperPath(const std::string& fileName) { return Utf8(TestProgramFolder() / fileName); }

std::string ProgramPath() {
    return Utf8(TestProgramFolder().parent_path().parent_path() / VORLUND_EXECUTABLE);
}

std::string HostPath(const std::string& path) {
    // Example: "/tmp/a" becomes "Z:/tmp/a"; an empty or relative path is returned unchanged.
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

int RunToEnd(const platform::ProcessSpec& launch, int limitMs) {
    const platform::ProcessHandle process = platform::StartProcess(launch);
    if (!process.Started()) return -1;
    int code = -1;
    if (!platform::WaitFor(process, limitMs, code)) {
        platform::StopProcess(process, 0);
        // Waits without limit after stopping, so the process has ended before -1 is returned.
        platform::WaitFor(process, -1, code);
        return -1;
    }
    return code;
}

}  // namespace vorlund::wintest
