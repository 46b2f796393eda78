/*
 * Provides a per-object temporary folder plus small file helpers for tests. TempDir makes a
 * uniquely named folder under the system temp path and removes it with everything inside when
 * destroyed, first restoring owner rights a test may have removed. The helpers go through
 * platform::FsPath for each path. WaitFor is the common polling loop, used by WaitForFile and by
 * callers such as SshServer.
 */
#include "support/temp_dir.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/path_text.h"

namespace vorlund::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp on Windows: a name of its own, made exclusively.
    std::random_device random;
    // create_directory returns false when the name already exists, so a collision just draws
    // another number, for up to 100 tries.
    for (int attempt = 0; path_.empty() && attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("vorlund-test-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) path_ = candidate;
    }
#else
    std::string tmpl = (fs::temp_directory_path() / "vorlund-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    // mkdtemp replaces the XXXXXX in place and returns the buffer; when it returns null, path_ is
    // the template as written.
    path_ = made ? fs::path(made) : fs::path(tmpl);
#endif
    // Tests run as root start PostgreSQL as another user, which needs to reach this folder.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give back rights that a test took away, so removal can go everywhere.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Rights are added before increment moves on, so a directory whose rights were taken away
        // becomes readable before the iterator tries to enter it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Missing parent folders are made first, so tests can write deep paths in one call.
    fs::create_directories(platform::FsPath(path).parent_path());
    std::ofstream out(platform::FsPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned FileMode(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(platform::FsPath(path), ec);
    if (ec || !fs::exists(st)) return 0;
    // Only permission and special bits are kept; a file with rw-r----- gives 0640. A missing file
    // or a status error gives 0.
    return static_cast<unsigned>(st.permissions() & fs::perms::mask) & 07777u;
}

bool WaitForFile(const std::string& path) {
    return WaitFor([&] { return fs::exists(platform::FsPath(path)); });
}

bool WaitFor(const std::function<bool()>& condition) {
    // Polls every 10 ms for up to 3000 tries, so a condition that never holds returns false after
    // at least 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace vorlund::test
