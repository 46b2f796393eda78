// A small file system the test mounts on a folder, for runs that must meet a full disk.
#pragma once

#include <string>

namespace vorlund::test {

// A tmpfs of `kib` KiB mounted on `folder` (made when missing) for the life of the object.
// Mounting needs root: Mounted() tells whether it worked.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& folder, int kib);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }

  private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace vorlund::test
