// The Windows environment's files, folders, locks and program folder, against what Windows
// itself reports (access lists, names, free space).
#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/env.h"
#include "platform/win32_common.h"
#include "win_support.h"

namespace vorlund {
namespace {

using wintest::FsPath;
using wintest::ReadAll;
using wintest::TempFolder;
using wintest::WriteAll;

// Every test here uses the one default environment through this call.
platform::Env& Env() { return platform::DefaultEnv(); }

// A second CreateNew write to a name that already exists fails with file_exists and leaves the
// first contents ("one") as they were.
TEST(WindowsFilesTest, CreateNewRefusesWhateverStandsAtTheName) {
    TempFolder dir;
    const std::string path = dir.File("new.txt");
    EXPECT_TRUE(Env().WriteFile(path, "one", platform::FileOpen::CreateNew, 0600, false));
    const platform::FileStatus again =
        Env().WriteFile(path, "two", platform::FileOpen::CreateNew, 0600, false);
    EXPECT_EQ(again.error, std::errc::file_exists);
    EXPECT_EQ(ReadAll(path), "one");
}

TEST(WindowsFilesTest, NamesOutsideTheCodePageRoundTripAsUtf8) {
    TempFolder dir;
    // Chinese and a character no ANSI code page holds.
    const std::string path = dir.File("備份 \xF0\x9F\x93\xA6.txt");
    // Truncate creates the file and Append adds to it, so reading it back must give "ab".
    ASSERT_TRUE(Env().WriteFile(path, "a", platform::FileOpen::Truncate, 0644, false));
    ASSERT_TRUE(Env().WriteFile(path, "b", platform::FileOpen::Append, 0644, false));
    std::string bytes;
    ASSERT_TRUE(Env().ReadFile(path, bytes));
    EXPECT_EQ(bytes, "ab");
    // Windows itself sees the name in UTF-16.
    const std::wstring wide = FsPath(dir.Path()).wstring() + L"/\u5099\u4EFD \U0001F4E6.txt";
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(std::filesystem::exists(FsPath(path)));
    std::set<std::string> names;
    // The folder must list exactly one name, so no second file under a changed name may appear.
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(dir.Path()))) {
        const auto u8 = entry.path().filename().u8string();
        names.insert(std::string(u8.begin(), u8.end()));
    }
    EXPECT_EQ(names, std::set<std::string>{"備份 \xF0\x9F\x93\xA6.txt"});
}

TEST(WindowsFilesTest, ReadingAFolderSaysItIsOne) {
    TempFolder dir;
    std::string bytes;
    // ReadFile on a folder gives is_a_directory. RemoveFile gives back its error directly, here
    // no_such_file_or_directory for a missing name.
    EXPECT_EQ(Env().ReadFile(dir.Path(), bytes).error, std::errc::is_a_directory);
    EXPECT_EQ(Env().RemoveFile(dir.File("missing")), std::errc::no_such_file_or_directory);
}

TEST(WindowsFilesTest, ReplaceAndRenameReplaceTheTargetAndLeaveNothingElse) {
    TempFolder dir;
    const std::string path = dir.File("settings.ini");
    WriteAll(path, "old");
    std::string temp;
    // ReplaceFile reports the temporary name it used through temp, and that file must be gone once
    // the target holds "new".
    ASSERT_TRUE(Env().ReplaceFile(path, "new", 0600, temp));
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_FALSE(std::filesystem::exists(FsPath(temp)));
    WriteAll(dir.File("other"), "other");
    // RenameFile gives back an error, so false means success. It must overwrite the existing
    // target.
    EXPECT_FALSE(Env().RenameFile(dir.File("other"), path));
    EXPECT_EQ(ReadAll(path), "other");
    // Only settings.ini may remain: "other" has moved onto it and the temporary file is gone.
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(FsPath(dir.Path())))
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST(WindowsFilesTest, CopyToNewFileCopiesAndRefusesAnExistingTarget) {
    TempFolder dir;
    // 3 << 20 is 3,145,728 bytes, one of them a "y" at 12345, so a copy that drops or moves a
    // block cannot match.
    std::string big(3 << 20, 'x');
    big[12345] = 'y';
    WriteAll(dir.File("a"), big);
    // CopyToNewFile, OverwriteFirstByte and TruncateFile give back an error, so false means
    // success.
    EXPECT_FALSE(Env().CopyToNewFile(dir.File("a"), dir.File("b"), 0600));
    EXPECT_EQ(ReadAll(dir.File("b")), big);
    EXPECT_EQ(Env().CopyToNewFile(dir.File("a"), dir.File("b"), 0600), std::errc::file_exists);
    EXPECT_FALSE(Env().OverwriteFirstByte(dir.File("b"), 'z'));
    EXPECT_EQ(ReadAll(dir.File("b"))[0], 'z');
    std::string part;
    // Ten bytes from 12340 cover 12340 to 12349, so the "y" at 12345 is the sixth byte:
    // "xxxxxyxxxx".
    ASSERT_TRUE(Env().ReadFilePart(dir.File("a"), 12340, 10, part));
    EXPECT_EQ(part, "xxxxxyxxxx");
    EXPECT_FALSE(Env().TruncateFile(dir.File("a"), 5));
    EXPECT_EQ(ReadAll(dir.File("a")), "xxxxx");
}

// The trustees of the allowing entries of a descriptor's access list, as SID strings, and
// whether the list takes nothing from the folder above.
std::set<std::string> Trustees(PSECURITY_DESCRIPTOR sd, bool& protectedList) {
    // Only access-allowed entries are collected; every other entry type is skipped. A descriptor
    // without an access list gives an empty set.
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    protectedList = (control & SE_DACL_PROTECTED) != 0;
    std::set<std::string> sids;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ::GetAce(dacl, i, &ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        char* text = nullptr;
        ::ConvertSidToStringSidA(&allowed->SidStart, &text);
        sids.insert(text);
        ::LocalFree(text);
    }
    return sids;
}

// The access list points into the descriptor, so the SIDs are collected before the descriptor is
// freed.
std::set<std::string> TrusteesOfFile(const std::string& path, bool& protectedList) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    const std::wstring wide = FsPath(path).wstring();
    EXPECT_EQ(::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::set<std::string> sids = Trustees(sd, protectedList);
    ::LocalFree(sd);
    return sids;
}

// Reads the TokenUser entry of this process's token into a 512-byte buffer and gives its SID as a
// string.
std::string MySid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[512];
    DWORD size = sizeof buffer;
    ::GetTokenInformation(token, TokenUser, buffer, size, &size);
    ::CloseHandle(token);
    char* text = nullptr;
    ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::string sid = text;
    ::LocalFree(text);
    return sid;
}

// Wine keeps no access list of its own for a file on a Linux file system (it shows one made
// from the file's mode bits): what the program puts on files is read back on Windows only.
bool KeepsAccessLists() {
    // wine exports wine_get_version from ntdll and Windows does not, so its absence means the test
    // runs on Windows.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

TEST(WindowsFilesTest, OwnerOnlyMeansTheRunningAccountAndAdministratorsOnly) {
    // S-1-5-32-544 is the built-in Administrators group. No other allowing trustee is accepted.
    const std::set<std::string> expected = {MySid(), "S-1-5-32-544"};
    for (const bool folder : {false, true}) {
        int error = 0;
        // With no group given, the descriptor for a file and the one for a folder must both give
        // exactly those two trustees and an access list that is protected from the folder above.
        const std::wstring sddl = platform::win32::PrivateDescriptorSddl(folder, "", error);
        ASSERT_EQ(error, 0);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
        bool isProtected = false;
        EXPECT_EQ(Trustees(sd, isProtected), expected) << folder;
        EXPECT_TRUE(isProtected) << folder;
        ::LocalFree(sd);
    }
    int error = 0;
    // A group that cannot be found gives an empty descriptor string and ENOENT.
    EXPECT_TRUE(platform::win32::PrivateDescriptorSddl(true, "no such group here", error).empty());
    EXPECT_EQ(error, ENOENT);

    TempFolder dir;
    ASSERT_TRUE(
        Env().WriteFile(dir.File("secret"), "x", platform::FileOpen::CreateNew, 0600, false));
    std::filesystem::create_directory(FsPath(dir.File("day")));
    // SetBackupPermissions gives back an error, so false means the folder was changed.
    // FolderIsPrivate must then agree.
    EXPECT_FALSE(Env().SetBackupPermissions(dir.File("day"), true, ""));
    EXPECT_TRUE(Env().FolderIsPrivate(dir.File("day")));
    if (KeepsAccessLists()) {
        for (const char* name : {"secret", "day"}) {
            bool isProtected = false;
            EXPECT_EQ(TrusteesOfFile(dir.File(name), isProtected), expected) << name;
            EXPECT_TRUE(isProtected) << name;
        }
    }
    // A group that does not exist is refused, as on Linux.
    EXPECT_EQ(Env().SetBackupPermissions(dir.File("day"), true, "no such group here"),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(Env().GroupExists("no such group here"));
}

TEST(WindowsFilesTest, AFolderEveryoneMayWriteInIsNotPrivate) {
    TempFolder dir;
    std::filesystem::create_directory(FsPath(dir.File("open")));
    const std::wstring open = FsPath(dir.File("open")).wstring();
    PSECURITY_DESCRIPTOR sd = nullptr;
    // "D:P(A;OICI;FA;;;WD)" is a protected list with a single entry: full access for Everyone,
    // passed to files and subfolders.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    ASSERT_EQ(
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(open.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr),
        static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(sd);
    // Everyone may write, so the folder is not private. A missing folder is not private either.
    EXPECT_FALSE(Env().FolderIsPrivate(dir.File("open")));
    EXPECT_FALSE(Env().FolderIsPrivate(dir.File("missing")));
}

TEST(WindowsLockTest, OneCopyPerProgramFolder) {
    TempFolder dir;
    std::optional<platform::InstanceLock> first = Env().TryLockProgramFolder(dir.Path());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Held());
    // While the first lock lives, a second attempt on the same folder gives an empty optional. The
    // lock is released when the optional is reset.
    EXPECT_FALSE(Env().TryLockProgramFolder(dir.Path()));
    first.reset();
    EXPECT_TRUE(Env().TryLockProgramFolder(dir.Path()));
}

TEST(WindowsLockTest, FileLockedByAnotherHandleIsSeen) {
    TempFolder dir;
    const std::string path = dir.File("shop.mdb");
    // 4096 zero bytes, so that byte 100, which the other handle locks, lies inside the file.
    WriteAll(path, std::string(4096, '\0'));
    // Before the other handle exists, the check must succeed and report no lock.
    const platform::Result<bool> free = Env().FileLockedByOther(path, false);
    ASSERT_TRUE(free);
    EXPECT_FALSE(free.value());
    HANDLE other =
        ::CreateFileW(FsPath(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    at.Offset = 100;
    // The lock covers one byte at offset 100, not the start of the file, and comes from a handle
    // that shares read and write.
    ASSERT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
    const platform::Result<bool> locked = Env().FileLockedByOther(path, false);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked.value());
    ::CloseHandle(other);
}

TEST(WindowsProgramFolderTest, FolderOfTheExecutableUnlessAHomeIsGiven) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(wintest::FsPath(Env().ExecutablePath()), std::filesystem::path(self));
    EXPECT_EQ(wintest::FsPath(Env().ProgramFolder()), std::filesystem::path(self).parent_path());
    TempFolder dir;
    // The trailing "/" means the folder is compared with equivalent(), not for equal text.
    Env().SetHomeOverride(dir.Path() + "/");
    EXPECT_TRUE(std::filesystem::equivalent(FsPath(Env().ProgramFolder()), FsPath(dir.Path())));
    // An empty override goes back to the executable's own folder.
    Env().SetHomeOverride("");
    EXPECT_EQ(wintest::FsPath(Env().ProgramFolder()), std::filesystem::path(self).parent_path());
}

TEST(WindowsSystemTest, FreeSpaceNamesAndTime) {
    TempFolder dir;
    const platform::Result<std::uint64_t> free = Env().FreeSpace(dir.Path());
    ASSERT_TRUE(free);
    EXPECT_GT(free.value(), 0u);
    // FreeSpace fails for a folder that does not exist, rather than giving a number.
    EXPECT_FALSE(Env().FreeSpace(dir.File("missing/folder")));
    EXPECT_FALSE(Env().ComputerName().empty());
    EXPECT_FALSE(Env().UserName().empty());
    EXPECT_GE(Env().CoreCount(), 1);
    // 86400 * 365 is 31,536,000 seconds, which is 1971-01-01 00:00 UTC. A time zone west of UTC
    // turns it into 1970-12-31, hence year 70 or 71.
    const std::tm tm = Env().LocalCalendarTime(86400 * 365);
    EXPECT_TRUE(tm.tm_year == 70 || tm.tm_year == 71);
    const platform::Result<std::string> unique = Env().CreateUniqueFile(dir.Path(), "a.", ".err");
    ASSERT_TRUE(unique);
    EXPECT_TRUE(std::filesystem::exists(FsPath(unique.value())));
    // A second call with the same folder, prefix and suffix must create a file under a different
    // name.
    EXPECT_NE(unique.value(), Env().CreateUniqueFile(dir.Path(), "a.", ".err").value());
}

}  // namespace
}  // namespace vorlund
