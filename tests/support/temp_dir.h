// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/path_text.h"

namespace vorlund::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    // As UTF-8 text.
    std::string Str() const { return platform::PathString(path_); }
    std::string File(const std::string& name) const {
        return platform::PathString(path_ / platform::FsPath(name));
    }

  private:
    std::filesystem::path path_;
};

// Writes bytes to a file (creating folders).
void WriteBytes(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when missing.
std::string ReadBytes(const std::string& path);
// The permission bits of a file or folder (e.g. 0600); 0 when it is missing.
unsigned FileMode(const std::string& path);
// Waits for a file that another process makes. True once it is there; the limit (30 s) only
// keeps a broken run from hanging.
bool WaitForFile(const std::string& path);
// The same for any condition another process brings about.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace vorlund::test
