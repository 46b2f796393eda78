// A test helper that never ends by itself: it starts one copy of itself (the grandchild of the
// test), writes the copy's process id to the file named on its command line, and waits for
// ever; the copy waits for ever too. The test then sees whether ending the child ended both.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"--grandchild") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (argc < 2) return 2;
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --grandchild";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info))
        return 3;
    const std::string pid = std::to_string(info.dwProcessId);
    HANDLE h =
        ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 4;
    DWORD put = 0;
    ::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
    ::CloseHandle(h);
    ::Sleep(INFINITE);
    return 0;
}
