// What the Windows files of the seam share: UTF-8 inside the program, UTF-16 at every Windows
// call, and Windows' error codes told as the errno-style numbers the rest of the program reads.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vorlund::platform::win32 {

// UTF-8 → UTF-16 for a Windows call (invalid bytes become U+FFFD).
std::wstring Wide(std::string_view utf8);
// UTF-16 from Windows → UTF-8.
std::string Utf8(std::wstring_view wide);
// The errno-style number of a Windows error code (EIO for one without a near equivalent).
int ErrnoOf(DWORD error);
// ErrnoOf(GetLastError()).
int LastErrno();

// A handle closed when it goes (INVALID_HANDLE_VALUE and null both mean none).
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { Reset(); }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) ::CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

// The routine BlockStopSignals registers for the console's control events, which Windows calls
// on a thread of its own: Ctrl+C, Ctrl+Break, the console closed and the system shutting down
// become the stop request (TRUE: taken); any other event is left to the next routine (FALSE).
BOOL WINAPI ConsoleControlHandler(DWORD event);

// The security descriptor of an owner-only file or folder: full control for the running
// account and for Administrators, nothing inherited from the folder above; with `readerGroup`
// (an account name) that group may read too. Empty text when the account cannot be named.
std::wstring PrivateDescriptorSddl(bool folder, const std::string& readerGroup, int& error);

}  // namespace vorlund::platform::win32
