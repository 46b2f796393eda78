// What the Windows tests share: a throwaway folder, whole-file reads and writes, and the paths
// of the program and of the test helpers built beside the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorlund::wintest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // UTF-8, "/" between names.
    std::string Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::filesystem::path FsPath(const std::string& utf8);
// A path as UTF-8 with "/" between names.
std::string Utf8(const std::filesystem::path& path);
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// A test helper built beside the test program (its file name).
std::string HelperPath(const std::string& fileName);
// The program itself (vorlund.exe, two folders up).
std::string ProgramPath();
// A path of the build machine as the program under wine names it ("Z:" before "/...").
std::string HostPath(const std::string& path);

// Runs a program to its end (at most `limitMs`), returns its exit code (-1: not started or
// not ended in time).
int RunToEnd(const platform::ProcessSpec& launch, int limitMs = 120000);

}  // namespace vorlund::wintest
