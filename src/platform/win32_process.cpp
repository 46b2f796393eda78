// The native calls of Windows for programs the program starts: CreateProcessW with a command
// line quoted so that the child's CommandLineToArgvW (and the C runtime's own reading of the
// same rules) gives back exactly the argument vector; each child in a job object, so that a
// time limit or a stop ends the child together with every process it started.
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/native_access.h"
#include "platform/platform.h"
#include "platform/win32_common.h"

namespace vorlund::platform {

using win32::LastErrno;
using win32::OwnedHandle;
using win32::Utf8;
using win32::Wide;

namespace {

// What the program keeps of a started child until it is reaped: the process (which a handle
// keeps from being reused) and its job. Copies of a ProcessHandle name the child by its id.
struct Child {
    OwnedHandle process;
    OwnedHandle job;
    bool ownGroup = false;
};

std::mutex& ChildrenMutex() {
    static auto* m = new std::mutex;  // never destroyed: threads may reap at exit
    return *m;
}
std::map<DWORD, std::shared_ptr<Child>>& Children() {
    static auto* children = new std::map<DWORD, std::shared_ptr<Child>>;
    return *children;
}

std::shared_ptr<Child> FindChild(const ProcessHandle& process) {
    std::lock_guard lock(ChildrenMutex());
    const auto it = Children().find(NativeAccess::Pid(process));
    return it == Children().end() ? nullptr : it->second;
}

void Forget(const ProcessHandle& process) {
    std::lock_guard lock(ChildrenMutex());
    Children().erase(NativeAccess::Pid(process));
}

bool NeedsQuotes(const std::wstring& arg) {
    return arg.empty() || arg.find_first_of(L" \t\n\v\"") != std::wstring::npos;
}

}  // namespace

namespace win32 {

// One argument as CommandLineToArgvW reads it back: bare when it holds nothing special;
// otherwise in quotes, a quote inside written as \" and the backslashes before a quote (or
// before the closing quote) doubled, other backslashes left as they are.
std::wstring QuotedArgument(const std::wstring& arg) {
    if (!NeedsQuotes(arg)) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += L' ';
        line += QuotedArgument(Wide(arg));
    }
    return line;
}

}  // namespace win32

namespace native {

namespace {

bool HasFolder(const std::string& name) {
    return name.find_first_of("/\\") != std::string::npos || (name.size() > 1 && name[1] == ':');
}

bool IsProgramFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "name" as given, or with ".exe" when it has no extension of its own.
std::vector<std::wstring> ProgramNames(const std::string& name) {
    std::vector<std::wstring> names = {Wide(name)};
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        names.insert(names.begin(), Wide(name + ".exe"));
    return names;
}

// The environment block of a child: this process's variables with the launch's changes, as
// Windows wants it (names compared without case, sorted, each "NAME=value" ended by a zero).
std::wstring EnvironmentBlock(const ProcessSpec& launch) {
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                          static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
        }
    };
    std::map<std::wstring, std::wstring, NoCase> env;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry(p);
            // Entries like "=C:=C:\dir" (the current folder of each drive) keep their place.
            const size_t eq = entry.find(L'=', 1);
            if (eq == std::wstring::npos) continue;
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& name : launch.unsetEnv) env.erase(Wide(name));
    for (const auto& [name, value] : launch.setEnv) env[Wide(name)] = Wide(value);
    std::wstring out;
    for (const auto& [name, value] : env) {
        out += name + L"=" + value;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

// An inheritable handle on a file a child writes its output to (made new, or emptied).
OwnedHandle OutputFile(const std::string& path, int& error) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    OwnedHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    error = file.Valid() ? 0 : LastErrno();
    return file;
}

OwnedHandle NullInput() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return OwnedHandle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                     OPEN_EXISTING, 0, nullptr));
}

// This process's own standard handle, made inheritable for a child (none when there is none).
HANDLE InheritedStandard(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    if (!::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return nullptr;
    return h;
}

}  // namespace

std::string FindInPath(const std::string& name) {
    if (HasFolder(name)) {
        for (const auto& candidate : ProgramNames(name))
            if (IsProgramFile(candidate)) return Utf8(candidate);
        return {};
    }
    std::wstring path(32768, L'\0');
    const DWORD n =
        ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(start, end - start);
        if (!dir.empty()) {
            if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
            for (const auto& candidate : ProgramNames(name))
                if (IsProgramFile(dir + candidate)) return Utf8(dir + candidate);
        }
        start = end + 1;
    }
    return {};
}

ProcessHandle StartProcess(const ProcessSpec& launch) {
    if (launch.argv.empty()) return NativeAccess::Failed(EINVAL);
    std::vector<std::string> args = launch.argv;
    // The program itself, found here: CreateProcessW is given its path and searches nothing.
    const std::string program = FindInPath(args[0]);
    if (program.empty()) return NativeAccess::Failed(ENOENT);
    if (launch.inheritFile) {
        if (!launch.inheritFile->Held()) return NativeAccess::Failed(EBADF);
        const std::string held = native::HeldFileName(*launch.inheritFile);
        if (held.empty()) return NativeAccess::Failed(EBADF);
        for (auto& arg : args)
            if (arg == native::InheritedFilePath()) arg = held;
    }

    int error = 0;
    OwnedHandle input = NullInput();
    OwnedHandle output, errors;
    HANDLE stdoutHandle = InheritedStandard(STD_OUTPUT_HANDLE);
    HANDLE stderrHandle = InheritedStandard(STD_ERROR_HANDLE);
    if (!launch.stdoutFile.empty()) {
        output = OutputFile(launch.stdoutFile, error);
        if (!output.Valid()) return NativeAccess::Failed(error);
        stdoutHandle = output.Get();
        if (launch.mergeStderr) stderrHandle = output.Get();
    }
    if (!launch.stderrFile.empty()) {
        errors = OutputFile(launch.stderrFile, error);
        if (!errors.Valid()) return NativeAccess::Failed(error);
        stderrHandle = errors.Get();
    }

    // Only these handles reach the child, whatever else this process holds open meanwhile
    // (another thread may be starting another child with handles of its own).
    std::vector<HANDLE> inherited;
    for (HANDLE h : {input.Get(), stdoutHandle, stderrHandle})
        if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end())
            inherited.push_back(h);
    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    const bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
                        ::UpdateProcThreadAttribute(
                            attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                            inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.Get();
    startup.StartupInfo.hStdOutput = stdoutHandle;
    startup.StartupInfo.hStdError = stderrHandle;
    if (listed) startup.lpAttributeList = attributes;

    // Suspended until it is in its job, so that nothing it starts escapes the job. A child of
    // its own group gets Ctrl+Break as the polite stop request (StopProcess).
    DWORD flags =
        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (launch.ownProcessGroup) flags |= CREATE_NEW_PROCESS_GROUP;
    std::wstring commandLine = win32::CommandLine(args);
    std::wstring environment = EnvironmentBlock(launch);
    const std::wstring workDir = Wide(launch.workDir);
    PROCESS_INFORMATION info{};
    const BOOL started =
        ::CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                         environment.data(), workDir.empty() ? nullptr : workDir.c_str(),
                         &startup.StartupInfo, &info);
    const int startError = started ? 0 : LastErrno();
    if (listed) ::DeleteProcThreadAttributeList(attributes);
    if (!started) return NativeAccess::Failed(startError);

    auto child = std::make_shared<Child>();
    child->process.Reset(info.hProcess);
    child->ownGroup = launch.ownProcessGroup;
    OwnedHandle thread(info.hThread);
    OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.Valid()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // The job ends with this process's last handle on it: when this process ends, however
        // it ends, the child and everything it started end too.
        if (launch.endWithParent)
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
        // Where the job cannot be had (an old system that nests no jobs), the child still runs
        // and is ended alone.
        if (::AssignProcessToJobObject(job.Get(), info.hProcess)) child->job = std::move(job);
    }
    ::ResumeThread(thread.Get());
    {
        std::lock_guard lock(ChildrenMutex());
        Children()[info.dwProcessId] = child;
    }
    return NativeAccess::Started(info.dwProcessId);
}

namespace {
// Reaps a child whose process has ended; its exit code.
int Reaped(const ProcessHandle& process, const Child& child) {
    DWORD code = 0;
    const int exitCode =
        ::GetExitCodeProcess(child.process.Get(), &code) ? static_cast<int>(code) : kLostExitStatus;
    Forget(process);
    return exitCode;
}
}  // namespace

bool TryReap(const ProcessHandle& process, int& exitCode) {
    if (!process.Started()) {
        exitCode = 0;
        return true;
    }
    const std::shared_ptr<Child> child = FindChild(process);
    if (!child) {
        exitCode = kLostExitStatus;  // reaped already: nothing known of how it ended
        return true;
    }
    if (::WaitForSingleObject(child->process.Get(), 0) != WAIT_OBJECT_0) return false;
    exitCode = Reaped(process, *child);
    return true;
}

bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode) {
    if (!process.Started()) {
        exitCode = 0;
        return true;
    }
    const std::shared_ptr<Child> child = FindChild(process);
    if (!child) {
        exitCode = kLostExitStatus;
        return true;
    }
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (::WaitForSingleObject(child->process.Get(), wait) != WAIT_OBJECT_0) return false;
    exitCode = Reaped(process, *child);
    return true;
}

// The exit code of a program the program ended (Linux reports 128 + SIGTERM's number).
constexpr UINT kEndedExitCode = 143;

void StopProcess(const ProcessHandle& process, int graceMs) {
    if (!process.Started()) return;
    const std::shared_ptr<Child> child = FindChild(process);
    if (!child) return;
    // The polite request: Ctrl+Break to a child of its own console group, which a console
    // program such as pg_dump takes as its stop; a child that shares no console with this
    // process does not get it and is ended after the grace time.
    if (child->ownGroup) ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, NativeAccess::Pid(process));
    if (::WaitForSingleObject(child->process.Get(), static_cast<DWORD>(std::max(graceMs, 0))) ==
        WAIT_OBJECT_0) {
        // Its own children may live on: a child of its own group takes them with it.
        if (child->ownGroup && child->job.Valid())
            ::TerminateJobObject(child->job.Get(), kEndedExitCode);
        return;
    }
    if (child->ownGroup && child->job.Valid())
        ::TerminateJobObject(child->job.Get(), kEndedExitCode);
    else
        ::TerminateProcess(child->process.Get(), kEndedExitCode);
}

// Windows keeps every child's exit code for whoever holds its handle: nothing to restore.
void RestoreChildSignal() {}

bool OpenWithDesktop(const std::string& file, const std::string& workDir) {
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", Wide(file).c_str(), nullptr,
                        workDir.empty() ? nullptr : Wide(workDir).c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Reboot() {
    ProcessSpec launch;
    launch.argv = {"shutdown.exe", "/r", "/t", "0"};
    const ProcessHandle process = native::StartProcess(launch);
    int code = -1;
    return process.Started() && native::WaitFor(process, -1, code) && code == 0;
}

}  // namespace native

}  // namespace vorlund::platform
