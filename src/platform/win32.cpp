// The native calls of Windows (native.h), files, folders, locks, text and stop requests; the
// processes are in win32_process.cpp. Paths and texts are UTF-8 inside the program and UTF-16
// at every Windows call; Windows' error codes are told as errno-style numbers.
#include <winsock2.h>
// (winsock2.h before windows.h, the adapters' header after both)
#include <windows.h>
#include <ws2tcpip.h>
// (after windows.h)
#include <aclapi.h>
#include <iphlpapi.h>
#include <lmcons.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "platform/native.h"
#include "platform/native_access.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/win32_common.h"

// winbase.h's name for ReplaceFileW, which would rename the seam's own ReplaceFile.
#undef ReplaceFile

namespace vorlund::platform {
namespace fs = std::filesystem;

// ---- Text and errors ---------------------------------------------------------------------

namespace win32 {

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_MOD_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return EINVAL;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return ENOEXEC;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_BUSY:
        case ERROR_PIPE_BUSY:
            return EBUSY;
        default:
            return EIO;
    }
}

int LastErrno() { return ErrnoOf(::GetLastError()); }

namespace {
// The string form of the running account's SID ("S-1-5-21-..."), empty when it cannot be had.
std::wstring CurrentUserSid() {
    OwnedHandle token;
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    token.Reset(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size))
        return {};
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// The string form of the SID of account or group `name`; empty when the system knows none.
std::wstring SidOfAccount(const std::string& name) {
    const std::wstring wide = Wide(name);
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    ::LookupAccountNameW(nullptr, wide.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return {};
    std::vector<unsigned char> sid(sidSize);
    std::wstring domain(domainSize, L'\0');
    if (!::LookupAccountNameW(nullptr, wide.c_str(), sid.data(), &sidSize, domain.data(),
                              &domainSize, &use))
        return {};
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid.data(), &text)) return {};
    std::wstring out = text;
    ::LocalFree(text);
    return out;
}
}  // namespace

std::wstring PrivateDescriptorSddl(bool folder, const std::string& readerGroup, int& error) {
    error = 0;
    const std::wstring me = CurrentUserSid();
    if (me.empty()) {
        error = EACCES;
        return {};
    }
    // "P": the folder above passes nothing on; "OICI": what is made in a folder gets the same.
    const std::wstring inherit = folder ? L"OICI" : L"";
    std::wstring sddl = L"D:P(A;" + inherit + L";FA;;;" + me + L")(A;" + inherit + L";FA;;;BA)";
    if (!readerGroup.empty()) {
        const std::wstring group = SidOfAccount(readerGroup);
        if (group.empty()) {
            error = ENOENT;
            return {};
        }
        sddl += L"(A;" + inherit + L";" + (folder ? L"FRFX" : L"FR") + L";;;" + group + L")";
    }
    return sddl;
}

}  // namespace win32

using win32::ErrnoOf;
using win32::LastErrno;
using win32::OwnedHandle;
using win32::Utf8;
using win32::Wide;

namespace {

// A security descriptor made from SDDL text, freed when it goes.
class Descriptor {
  public:
    explicit Descriptor(const std::wstring& sddl) {
        if (!sddl.empty())
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &sd_, nullptr);
    }
    ~Descriptor() {
        if (sd_) ::LocalFree(sd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    PSECURITY_DESCRIPTOR Get() const { return sd_; }

  private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// True for the permission bits of a file only its owner may read ("0600", "0700").
bool OwnerOnly(int mode) { return mode >= 0 && (mode & 077) == 0; }

// The owner-only descriptor for a new file of `mode` (none for a file others may read: it then
// takes what its folder passes on).
std::unique_ptr<Descriptor> DescriptorForMode(int mode, bool folder) {
    if (!OwnerOnly(mode)) return nullptr;
    int error = 0;
    return std::make_unique<Descriptor>(win32::PrivateDescriptorSddl(folder, {}, error));
}

// Puts the access list of `sddl` on an open handle or, without one, on `path`.
int ApplyDescriptor(HANDLE handle, const std::wstring& path, const std::wstring& sddl) {
    Descriptor sd(sddl);
    if (!sd.Get()) return EACCES;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd.Get(), &present, &dacl, &defaulted)) return LastErrno();
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    const DWORD rc =
        handle ? ::SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr)
               : ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what,
                                         nullptr, nullptr, dacl, nullptr);
    return rc == ERROR_SUCCESS ? 0 : ErrnoOf(rc);
}

// True when the open file is itself a link (a symbolic link or junction, which the program
// never follows where the Linux side refuses links).
bool IsReparsePoint(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    return ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Files are shared as POSIX files are: others may read, write, rename and remove them while
// the program has them open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct OpenRequest {
    DWORD access = GENERIC_READ;
    DWORD share = kShareAll;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    bool noFollow = false;  // a link at the path is refused (ELOOP), never followed
    PSECURITY_DESCRIPTOR security = nullptr;
    bool inheritable = false;
};

// Opens `path`; on failure an invalid handle and the errno-style number in `error`.
OwnedHandle Open(const std::string& path, const OpenRequest& request, int& error) {
    SECURITY_ATTRIBUTES sa{sizeof sa, request.security, request.inheritable ? TRUE : FALSE};
    DWORD flags = request.flags;
    if (request.noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    OwnedHandle file(::CreateFileW(Wide(path).c_str(), request.access, request.share, &sa,
                                   request.disposition, flags, nullptr));
    if (!file.Valid()) {
        error = LastErrno();
        return OwnedHandle();
    }
    if (request.noFollow && IsReparsePoint(file.Get())) {
        // The link itself was opened, never its target; it stays as it was.
        error = ELOOP;
        return OwnedHandle();
    }
    error = 0;
    return file;
}

int WriteAll(HANDLE file, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(file, p, piece, &put, nullptr)) return LastErrno();
        if (put == 0) return EIO;
        p += put;
        left -= put;
    }
    return 0;
}

FileResult Failed(int error, const char* step) { return FileResult{error, step}; }

std::string EnvOr(const char* name, const std::string& fallback) {
    const DWORD n = ::GetEnvironmentVariableW(Wide(name).c_str(), nullptr, 0);
    if (n == 0) return fallback;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(Wide(name).c_str(), value.data(), n);
    value.resize(got);
    return value.empty() ? fallback : Utf8(value);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string StripTrailingSeparators(std::string path) {
    // "C:\" and "\" stay as they are: without the separator they name another folder.
    while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

std::string& HomeOverride() {
    static auto* folder = new std::string;  // never destroyed: threads may read it at exit
    return *folder;
}

}  // namespace

namespace native {

// ---- Program folder ----------------------------------------------------------------------

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return Utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void SetHomeOverride(const std::string& folder) {
    HomeOverride() = folder.empty() ? std::string()
                                    : PathString(fs::absolute(FsPath(folder)).lexically_normal());
}

std::string ProgramFolder() {
    if (!HomeOverride().empty()) return StripTrailingSeparators(HomeOverride());
    const std::string env = EnvOr("VORLUND_HOME", "");
    if (!env.empty())
        return StripTrailingSeparators(PathString(fs::absolute(FsPath(env)).lexically_normal()));
    return PathString(FsPath(ExecutablePath()).parent_path());
}

}  // namespace native

std::string ProgramName() { return "vorlund"; }

// ---- Instance lock -----------------------------------------------------------------------

namespace {
void CloseNativeHandle(std::intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }
}  // namespace

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    NativeAccess::MoveInto(*this, other, CloseNativeHandle);
    return *this;
}

// Closing drops the lock.
InstanceLock::~InstanceLock() { NativeAccess::Release(*this, CloseNativeHandle); }

namespace native {

std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) {
    const std::string path = folder + "/." + ProgramName() + ".lock";
    OpenRequest request;
    request.access = GENERIC_READ | GENERIC_WRITE;
    request.disposition = OPEN_ALWAYS;
    request.noFollow = true;
    const auto sd = DescriptorForMode(0600, false);
    request.security = sd ? sd->Get() : nullptr;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) {
        // A folder we cannot write to cannot hold a second copy's lock either; let the
        // program start and report its own file errors.
        return InstanceLock();
    }
    OVERLAPPED at{};
    if (!::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at))
        return std::nullopt;
    InstanceLock lock;
    NativeAccess::SetHandle(lock, file.Release());
    return lock;
}

// ---- System information ------------------------------------------------------------------

std::string ComputerName() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(buffer, &size) ? Utf8(std::wstring_view(buffer, size))
                                             : std::string();
}

std::string UserName() {
    wchar_t buffer[UNLEN + 1] = {};
    DWORD size = UNLEN + 1;
    if (::GetUserNameW(buffer, &size) && size > 0) return Utf8(buffer);
    return EnvOr("USERNAME", "");
}

int CoreCount() {
    const DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<int>(n) : std::max(1u, std::thread::hardware_concurrency());
}

bool NetworkAlive() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG rc = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                      nullptr, list, &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        rc = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                    nullptr, list, &size);
    }
    if (rc != NO_ERROR) return false;
    for (auto* it = list; it; it = it->Next) {
        if (it->OperStatus == IfOperStatusUp && it->IfType != IF_TYPE_SOFTWARE_LOOPBACK &&
            it->FirstUnicastAddress)
            return true;
    }
    return false;
}

int WaitForSocket(int socket, bool forWrite, int timeoutMs, int& error) {
    WSAPOLLFD watched{};
    watched.fd = static_cast<SOCKET>(socket);
    watched.events = forWrite ? POLLWRNORM : POLLRDNORM;
    const int rc = ::WSAPoll(&watched, 1, std::max(0, timeoutMs));
    if (rc > 0) return 1;
    if (rc == 0) return 0;
    error = EIO;
    return -1;
}

// A window can always be shown on a Windows desktop session; a service has none, and its
// start says so itself (--service).
bool DisplayAvailable() { return true; }

// ---- Character sets ----------------------------------------------------------------------

namespace {
std::mutex& CodePageMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::string& CodePageName() {
    static auto* name = new std::string;
    return *name;
}

// The Windows code page number of a name ("CP950", "950", "BIG5", "UTF-8"); 0 when unknown.
UINT CodePageNumber(const std::string& name) {
    std::string up;
    for (char c : name) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up == "UTF-8" || up == "UTF8") return CP_UTF8;
    if (up == "BIG5" || up == "BIG-5") return 950;
    if (up == "GBK" || up == "GB2312") return 936;
    if (up == "SHIFT_JIS" || up == "SJIS") return 932;
    if (up == "EUC-KR") return 949;
    std::string digits = up;
    for (const char* prefix : {"CP", "WINDOWS-"}) {
        if (digits.rfind(prefix, 0) == 0) digits = digits.substr(std::strlen(prefix));
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<UINT>(std::stoul(digits));
}
}  // namespace

std::string AnsiCodePage() {
    std::lock_guard lock(CodePageMutex());
    if (CodePageName().empty()) {
        const std::string env = EnvOr("VORLUND_CODEPAGE", "");
        // The system's ANSI code page: 950 on a Traditional Chinese Windows.
        CodePageName() = !env.empty() ? env : "CP" + std::to_string(::GetACP());
    }
    return CodePageName();
}

void ResetCodePageCache() {
    std::lock_guard lock(CodePageMutex());
    CodePageName().clear();
}

std::string ToAnsi(std::string_view utf8) {
    const UINT cp = CodePageNumber(AnsiCodePage());
    if (cp == CP_UTF8 || cp == 0 || utf8.empty()) return std::string(utf8);
    std::wstring wide = Wide(utf8);
    // A character beyond UTF-16's first plane is one character, one '?': no ANSI code page
    // holds one, and its two halves must not become two.
    std::wstring characters;
    for (size_t i = 0; i < wide.size(); ++i) {
        const bool pair =
            IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]);
        characters += pair ? L'?' : wide[i];
        if (pair) ++i;
    }
    wide.swap(characters);
    // No "best fit": a character the code page lacks becomes '?', never a look-alike.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int n = ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, "?", nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, "?",
                          nullptr);
    return out;
}

std::string FromAnsi(std::string_view ansi) {
    const UINT cp = CodePageNumber(AnsiCodePage());
    if (cp == CP_UTF8 || cp == 0 || ansi.empty()) return std::string(ansi);
    const int n =
        ::MultiByteToWideChar(cp, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(cp, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return Utf8(wide);
}

}  // namespace native

// ---- Held files --------------------------------------------------------------------------

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    NativeAccess::MoveInto(*this, other, CloseNativeHandle);
    return *this;
}

HeldFile::~HeldFile() { NativeAccess::Release(*this, CloseNativeHandle); }

namespace native {

HeldFile CreateHeldFile(const std::string& path, int mode, int& error) {
    HeldFile file;
    OpenRequest request;
    request.access = GENERIC_WRITE;
    // While the program holds it, nobody renames or removes the file: a child handed its name
    // (InheritedFilePath) opens exactly this file.
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    request.disposition = CREATE_NEW;
    request.noFollow = true;
    const auto sd = DescriptorForMode(mode, false);
    request.security = sd ? sd->Get() : nullptr;
    OwnedHandle handle = Open(path, request, error);
    if (!handle.Valid()) return file;
    NativeAccess::SetHandle(file, handle.Release());
    return file;
}

// Windows has no name under which a child finds a handle it inherited: the child is handed
// the held file's own path instead (StartProcess puts it in place of this marker). The program
// holds the file without sharing its removal, so nobody can swap another file in under that
// name while the child runs.
std::string InheritedFilePath() { return "<held file>"; }

HeldFile OpenHeldFileForReading(const std::string& path, int& error) {
    HeldFile file;
    OpenRequest request;
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    OwnedHandle handle = Open(path, request, error);
    if (!handle.Valid()) return file;
    NativeAccess::SetHandle(file, handle.Release());
    return file;
}

std::string HeldFileName(const HeldFile& file) {
    if (!file.Held()) return {};
    wchar_t buffer[32768];
    const DWORD n = ::GetFinalPathNameByHandleW(NativeAccess::Handle(file), buffer,
                                                static_cast<DWORD>(std::size(buffer)),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= std::size(buffer)) return {};
    std::wstring name(buffer, n);
    // "\\?\C:\..." → "C:\...": the long form is not understood by every program it is given to.
    if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':') name = name.substr(4);
    return Utf8(name);
}

// ---- Defaults ----------------------------------------------------------------------------

std::string DefaultBackupFolder() { return "D:\\BackupData"; }

std::vector<std::string> PgDumpCandidates() {
    return {"C:\\PostgreSQL\\9.5\\bin\\pg_dump.exe", "D:\\PostgreSQL\\9.5\\bin\\pg_dump.exe",
            "C:\\Program Files\\PostgreSQL\\8.3\\bin\\pg_dump.exe"};
}

std::string UserSettingsFile() {
    const std::string base = EnvOr("APPDATA", EnvOr("USERPROFILE", "C:"));
    return base + "\\vorlund\\registry.ini";
}

// The folder the site's source copy writes to is set per site; the product folders it copies
// are those of a Windows site.
std::string DefaultSourceRoot() { return {}; }

std::vector<std::string> DefaultSourceDirs() { return {"D:\\ZEL", "D:\\VA35", "D:\\Tavrin"}; }

// ---- Files -------------------------------------------------------------------------------

FileResult WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                     bool forceMode) {
    OpenRequest request;
    request.access = GENERIC_WRITE;
    switch (how) {
        case FileOpen::Truncate:
            request.disposition = CREATE_ALWAYS;
            break;
        case FileOpen::Append:
            request.access = FILE_APPEND_DATA | SYNCHRONIZE;
            request.disposition = OPEN_ALWAYS;
            break;
        case FileOpen::AppendNoFollow:
            request.access = FILE_APPEND_DATA | SYNCHRONIZE;
            request.disposition = OPEN_ALWAYS;
            request.noFollow = true;
            break;
        case FileOpen::CreateNew:
            request.disposition = CREATE_NEW;
            request.noFollow = true;
            break;
    }
    if (forceMode) request.access |= WRITE_DAC | READ_CONTROL;
    const auto sd = DescriptorForMode(mode, false);
    request.security = sd ? sd->Get() : nullptr;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) return Failed(error, "open");
    if ((error = WriteAll(file.Get(), bytes)) != 0) return Failed(error, "write");
    if (forceMode && OwnerOnly(mode)) {
        int sddlError = 0;
        const std::wstring sddl = win32::PrivateDescriptorSddl(false, {}, sddlError);
        if (sddlError != 0) return Failed(sddlError, "chmod");
        if ((error = ApplyDescriptor(file.Get(), {}, sddl)) != 0) return Failed(error, "chmod");
    }
    if (!::CloseHandle(file.Release())) return Failed(LastErrno(), "close");
    return {};
}

FileResult ReadFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    OpenRequest request;
    // A folder opens too (then EISDIR), as on POSIX.
    request.flags = FILE_FLAG_BACKUP_SEMANTICS;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) return Failed(error, "open");
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.Get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Failed(EISDIR, "open");
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buf, sizeof buf, &got, nullptr))
            return Failed(LastErrno(), "read");
        if (got == 0) break;
        bytes.append(buf, got);
    }
    return {};
}

FileResult ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                        std::string& bytes) {
    bytes.clear();
    OpenRequest request;
    request.noFollow = true;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) return Failed(error, "open");
    bytes.resize(length);
    size_t got = 0;
    while (got < length) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + got;
        at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(length - got, 1u << 30));
        if (!::ReadFile(file.Get(), bytes.data() + got, piece, &n, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            const int err = LastErrno();
            bytes.clear();
            return Failed(err, "read");
        }
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return {};
}

int TruncateFile(const std::string& path, std::uint64_t size) {
    OpenRequest request;
    request.access = GENERIC_WRITE;
    request.noFollow = true;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) return error;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.Get()) ||
        !::FlushFileBuffers(file.Get()))
        return LastErrno();
    return 0;
}

namespace {
// Six letters and digits for a name of its own.
std::string RandomName() {
    static std::mutex* lock = new std::mutex;
    static std::mt19937_64* random = new std::mt19937_64(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        ::GetCurrentProcessId());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::lock_guard guard(*lock);
    std::string name(6, 'x');
    for (char& c : name) c = kLetters[(*random)() % (sizeof kLetters - 1)];
    return name;
}

// Creates a new file of a name of its own; its path, or empty with `error`.
std::string CreateUnique(const std::string& stem, const std::string& suffix, int mode,
                         OwnedHandle* keep, int& error) {
    const auto sd = DescriptorForMode(mode, false);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = stem + RandomName() + suffix;
        OpenRequest request;
        request.access = GENERIC_WRITE;
        request.disposition = CREATE_NEW;
        request.noFollow = true;
        request.security = sd ? sd->Get() : nullptr;
        OwnedHandle file = Open(path, request, error);
        if (file.Valid()) {
            if (keep) *keep = std::move(file);
            return path;
        }
        if (error != EEXIST) return {};
    }
    error = EEXIST;
    return {};
}
}  // namespace

FileResult ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                       std::string& tempPath) {
    const fs::path target = FsPath(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // Without a permission of its own the new file keeps the old one's access list.
    PSECURITY_DESCRIPTOR oldSd = nullptr;
    PACL oldDacl = nullptr;
    if (mode < 0 &&
        ::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &oldDacl, nullptr, &oldSd) != ERROR_SUCCESS)
        oldSd = nullptr;
    const std::unique_ptr<void, decltype(&::LocalFree)> oldSdOwner(oldSd, &::LocalFree);
    int error = 0;
    OwnedHandle file;
    tempPath = CreateUnique(PathString(folder / (L"." + target.filename().wstring() + L".")), "",
                            mode < 0 ? 0644 : mode, &file, error);
    if (tempPath.empty()) return Failed(error, "create");
    FileResult result;
    if ((error = WriteAll(file.Get(), bytes)) != 0) {
        result = Failed(error, "write");
    } else if (!::FlushFileBuffers(file.Get())) {
        result = Failed(LastErrno(), "fsync");
    }
    if (!::CloseHandle(file.Release()) && result) result = Failed(LastErrno(), "close");
    if (result && oldSd && oldDacl) {
        const std::wstring temp = Wide(tempPath);
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(temp.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, oldDacl, nullptr);
    }
    if (result && !::MoveFileExW(Wide(tempPath).c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        result = Failed(LastErrno(), "rename");
    if (!result) ::DeleteFileW(Wide(tempPath).c_str());
    return result;
}

int RemoveFile(const std::string& path) {
    if (::DeleteFileW(Wide(path).c_str())) return 0;
    const DWORD error = ::GetLastError();
    // A folder is not a file (POSIX unlink says EISDIR).
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return EISDIR;
    return ErrnoOf(error);
}

int RenameFile(const std::string& from, const std::string& to) {
    // The new name is on disk when the call returns.
    return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastErrno();
}

}  // namespace native

std::string NullDevice() { return "NUL"; }

namespace native {

int SetBackupPermissions(const std::string& path, bool folder, const std::string& group) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;  // never a planted link's target
    int error = 0;
    const std::wstring sddl = win32::PrivateDescriptorSddl(folder, group, error);
    if (error != 0) return error;
    return ApplyDescriptor(nullptr, wide, sddl);
}

// Windows names owners by security identifiers, which the numeric Ownership cannot hold: no
// owner is reported, so the list file is never taken for another user's.
std::optional<Ownership> OwnerOf(const std::string&) { return std::nullopt; }

bool OwnedByCaller(const Ownership&) { return true; }

bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    ::FreeSid(administrators);
    return member != FALSE;
}

int SetOwner(const std::string&, const Ownership&) { return ENOSYS; }

bool GroupExists(const std::string& group) {
    if (group.empty()) return false;
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    ::LookupAccountNameW(nullptr, Wide(group).c_str(), nullptr, &sidSize, nullptr, &domainSize,
                         &use);
    return sidSize > 0;
}

namespace {
// True when the access list of `path` lets nobody but the running account, Administrators and
// the system write, add or remove anything in it or change who may.
bool OnlyTrustedMayWrite(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, decltype(&::LocalFree)> owner(sd, &::LocalFree);
    if (!dacl) return false;  // no list at all: everyone may do everything
    OwnedHandle token;
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    token.Reset(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size))
        return false;
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD writing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                          FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                          GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & writing) == 0) continue;
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (::EqualSid(sid, me) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
            ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinCreatorOwnerSid))
            continue;
        return false;
    }
    return true;
}
}  // namespace

// The folder itself must be no link and writable by the running account, Administrators and
// the system only. The folders above are not examined: their access lists on Windows decide
// nothing about renaming this one unless they grant "delete child" to others, which the
// default lists of a drive's folders do not.
bool FolderIsPrivate(const std::string& folder) {
    const std::wstring path = Wide(folder);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return OnlyTrustedMayWrite(path);
}

int SyncPath(const std::string& path) {
    const std::wstring wide = Wide(path.empty() ? "." : path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
    // Windows flushes no folder's entries on request; the program's renames are written
    // through (MOVEFILE_WRITE_THROUGH), which is what a folder flush is for on Linux.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    OpenRequest request;
    request.access = GENERIC_WRITE;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) return error;
    return ::FlushFileBuffers(file.Get()) ? 0 : LastErrno();
}

// Windows has no request to start writing a file's cached bytes without waiting for them
// (Linux's sync_file_range): nothing is done, and the flush at the end does all the writing.
int StartWriteback(const HeldFile& file) { return file.Held() ? 0 : EBADF; }

int FreeSpace(const std::string& folder, std::uint64_t& bytes) {
    ULARGE_INTEGER available{}, total{}, free{};
    // What this account may still use (quotas counted).
    if (!::GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, &total, &free)) return LastErrno();
    bytes = available.QuadPart;
    return 0;
}

// ---- Time --------------------------------------------------------------------------------

std::tm LocalCalendarTime(std::time_t t) {
    std::tm tm{};
    ::localtime_s(&tm, &t);
    return tm;
}

// ---- Stop requests -----------------------------------------------------------------------

namespace {
// A stop request, once taken, stays taken.
std::atomic<bool> gStopRequested{false};

HANDLE StopEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

}  // namespace

}  // namespace native

// The console's stop requests (Ctrl+C, Ctrl+Break, the window closed, the system shutting
// down) are what SIGINT and SIGTERM are on Linux: taken, not obeyed at once.
BOOL WINAPI win32::ConsoleControlHandler(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            native::gStopRequested = true;
            ::SetEvent(native::StopEvent());
            return TRUE;
        default:
            return FALSE;  // a user logging off does not stop a service
    }
}

namespace native {

void BlockStopSignals() {
    StopEvent();
    ::SetConsoleCtrlHandler(&win32::ConsoleControlHandler, TRUE);
}

bool WaitForStopRequest(int timeoutMs) {
    if (gStopRequested) return true;
    ::WaitForSingleObject(StopEvent(), timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return gStopRequested;
}

bool StopRequested() { return gStopRequested; }

}  // namespace native

// ---- Command files and programs of this system -------------------------------------------

std::string CommandFileExtension() { return ".bat"; }

std::vector<std::string> CommandFileRunner(const std::string& path) {
    return {"cmd.exe", "/d", "/c", path};
}

std::vector<std::string> TerminalPrograms() { return {"cmd.exe"}; }

std::vector<std::string> TerminalCommand(const std::string& terminal,
                                         const std::vector<std::string>& argv) {
    std::vector<std::string> out = {terminal, "/d", "/k"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> SqlServerDriverCandidates() { return {"SQL Server"}; }

namespace native {

// ---- File locks and checked copies -------------------------------------------------------

int FileLockedByOther(const std::string& path, bool followLink) {
    OpenRequest request;
    request.noFollow = !followLink;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) {
        // Opened by another program that shares nothing: that is a lock too.
        return error == EACCES && ::GetLastError() == ERROR_SHARING_VIOLATION ? 1 : -error;
    }
    // A byte-range lock anywhere in the file stops a lock of the whole file.
    OVERLAPPED at{};
    if (!::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &at))
        return 1;
    ::UnlockFileEx(file.Get(), 0, MAXDWORD, MAXDWORD, &at);
    return 0;
}

int OverwriteFirstByte(const std::string& path, char byte) {
    OpenRequest request;
    request.access = GENERIC_WRITE;
    request.noFollow = true;
    int error = 0;
    OwnedHandle file = Open(path, request, error);
    if (!file.Valid()) return error;
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return EINVAL;
    DWORD put = 0;
    OVERLAPPED at{};
    if (!::WriteFile(file.Get(), &byte, 1, &put, &at)) return LastErrno();
    if (put != 1) return EIO;
    return ::CloseHandle(file.Release()) ? 0 : LastErrno();
}

int CopyToNewFile(const std::string& source, const std::string& destination, int mode) {
    OpenRequest read;
    read.flags = FILE_FLAG_SEQUENTIAL_SCAN;
    int error = 0;
    OwnedHandle in = Open(source, read, error);
    if (!in.Valid()) return error;
    OpenRequest write;
    write.access = GENERIC_WRITE;
    write.disposition = CREATE_NEW;
    write.noFollow = true;
    const auto sd = DescriptorForMode(mode, false);
    write.security = sd ? sd->Get() : nullptr;
    OwnedHandle out = Open(destination, write, error);
    if (!out.Valid()) return error;
    constexpr DWORD kBufferSize = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.Get(), buffer.get(), kBufferSize, &got, nullptr)) {
            error = LastErrno();
            break;
        }
        if (got == 0) break;
        if ((error = WriteAll(out.Get(), std::string_view(buffer.get(), got))) != 0) break;
    }
    if (error == 0 && !::FlushFileBuffers(out.Get())) error = LastErrno();
    if (!::CloseHandle(out.Release()) && error == 0) error = LastErrno();
    if (error != 0) ::DeleteFileW(Wide(destination).c_str());
    return error;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, int& error) {
    error = 0;
    std::string base = folder;
    if (!base.empty() && !IsSeparator(base.back())) base += '/';
    return CreateUnique(base + prefix, suffix, 0600, nullptr, error);
}

}  // namespace native

// ---- Standard error capture --------------------------------------------------------------

// The MDBTools driver whose reasons this catches does not exist on Windows: nothing is
// captured and standard error stays as it is.
StandardErrorCapture::StandardErrorCapture() = default;
StandardErrorCapture::~StandardErrorCapture() = default;
std::string StandardErrorCapture::Text() const { return {}; }

// ---- Number text -------------------------------------------------------------------------

// The C runtime of Windows keeps one locale per thread on request; the scope makes the
// calling thread's numbers plain ("C") while it lives.
PlainNumberLocale::PlainNumberLocale() = default;
PlainNumberLocale::~PlainNumberLocale() = default;

PlainNumberLocale::Scope::Scope(const PlainNumberLocale&) {
    const int previous = ::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = new std::pair<int, std::string>(previous, numeric ? numeric : "C");
    std::setlocale(LC_NUMERIC, "C");
}

PlainNumberLocale::Scope::~Scope() {
    auto* saved = static_cast<std::pair<int, std::string>*>(previous_);
    std::setlocale(LC_NUMERIC, saved->second.c_str());
    ::_configthreadlocale(saved->first);
    delete saved;
}

// ---- The window program ------------------------------------------------------------------

namespace native {

// Windows cannot replace a running program with another: the other one is started with the
// same arguments and this one ends with its exit code.
int ReplaceProcess(const std::string& program, const std::vector<std::string>& args) {
    ProcessSpec launch;
    launch.argv = args;
    if (!launch.argv.empty()) launch.argv[0] = program;
    const ProcessHandle process = native::StartProcess(launch);
    if (!process.Started()) return process.StartError();
    int code = 0;
    native::WaitFor(process, -1, code);
    std::exit(code);
}

}  // namespace native

}  // namespace vorlund::platform
