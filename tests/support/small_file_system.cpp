#include "support/small_file_system.h"

#include <filesystem>

#include "platform/platform.h"
#include "util/process.h"

namespace vorlund::test {

SmallFileSystem::SmallFileSystem(const std::string& folder, int kib) : folder_(folder) {
    std::filesystem::create_directories(folder);
    platform::ProcessSpec mount;
    // Owner-only, as a backup folder should be (a tmpfs root is otherwise 1777, which the
    // program refuses to write into).
    mount.argv = {"mount", "-t",  "tmpfs", "-o", "size=" + std::to_string(kib) + "k,mode=0700",
                  "tmpfs", folder};
    mounted_ = ShellAndWait(platform::DefaultEnv(), mount) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    if (!mounted_) return;
    platform::ProcessSpec umount;
    umount.argv = {"umount", "-l", folder_};
    ShellAndWait(platform::DefaultEnv(), umount);
}

}  // namespace vorlund::test
