// A test helper: writes the arguments it was given, as Windows' CommandLineToArgvW reads its
// command line, to the file named by VORLUND_ECHO_FILE: each argument as UTF-8, then a zero
// byte, so that any text (line breaks and quotes included) comes back as it arrived.
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <string>

int wmain() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv) return 2;
    std::string out;
    for (int i = 1; i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
        out += arg;
        out += '\0';
    }
    wchar_t file[32768];
    if (!::GetEnvironmentVariableW(L"VORLUND_ECHO_FILE", file, 32768)) return 3;
    HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 4;
    DWORD put = 0;
    const BOOL ok = ::WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &put, nullptr);
    ::CloseHandle(h);
    return ok ? 0 : 5;
}
