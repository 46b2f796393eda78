// A test stand-in for pg_dump.exe, which cannot run under wine here: it writes the real archive
// named by VORLUND_FAKE_ARCHIVE to the file after "-f" and ends with 0, as pg_dump does after a
// good dump. It also writes the arguments it was given, one a line, to VORLUND_FAKE_ARGS when
// that is set. Without "-f" or the archive it ends with 1.
#include <windows.h>

#include <string>
#include <vector>

namespace {
std::wstring Env(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
    return n ? std::wstring(value, n) : std::wstring();
}

bool ReadAll(const std::wstring& path, std::string& bytes) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(h);
    return true;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
    // Opened as pg_dump opens its archive: shared, created or emptied.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(h);
    return ok && put == bytes.size();
}

std::string Utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring target;
    std::string seen;
    for (int i = 1; i < argc; ++i) {
        seen += Utf8(argv[i]) + "\n";
        if (std::wstring(argv[i]) == L"-f" && i + 1 < argc) target = argv[i + 1];
    }
    const std::wstring argsFile = Env(L"VORLUND_FAKE_ARGS");
    if (!argsFile.empty()) WriteAll(argsFile, seen);
    std::string archive;
    if (target.empty() || !ReadAll(Env(L"VORLUND_FAKE_ARCHIVE"), archive)) return 1;
    return WriteAll(target, archive) ? 0 : 1;
}
