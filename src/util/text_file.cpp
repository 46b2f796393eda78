#include "util/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "util/run_error.h"

namespace vorlund {
void WriteAllBytes(int fd, std::string_view bytes, const std::string& path) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            throw RunErrorFromErrno(err, "write " + path);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void WriteBytesToFile(const std::string& path, std::string_view bytes, int openFlags, int mode,
                      bool forceMode) {
    int fd =
        ::open(path.c_str(), openFlags | O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) throw RunErrorFromErrno(errno, "open " + path);
    try {
        WriteAllBytes(fd, bytes, path);
        if (forceMode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
            throw RunErrorFromErrno(errno, "chmod " + path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw RunErrorFromErrno(errno, "close " + path);
}

void AppendBytes(const std::string& path, std::string_view bytes) {
    WriteBytesToFile(path, bytes, O_APPEND, 0644);
}

void AppendAnsiText(const std::string& path, std::string_view utf8Text) {
    AppendBytes(path, platform::ToAnsi(utf8Text));
}

std::string ReadFileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RunErrorFromErrno(errno, "open " + path);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw RunErrorFromErrno(EISDIR, "open " + path);
    }
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw RunErrorFromErrno(err, "read " + path);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string ReadFileBytesOrEmpty(const std::string& path) {
    try {
        return ReadFileBytes(path);
    } catch (const RunError&) {
        return {};
    }
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, int mode) {
    namespace fs = std::filesystem;
    fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (mode < 0) {
        struct stat st {};
        mode = ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : 0644;
    }
    std::string tmpl = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw RunErrorFromErrno(errno, "create " + tmpl);
    try {
        if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
            throw RunErrorFromErrno(errno, "chmod " + tmpl);
        WriteAllBytes(fd, bytes, tmpl);
        if (::fsync(fd) != 0) throw RunErrorFromErrno(errno, "fsync " + tmpl);
        if (::close(fd) != 0) {
            fd = -1;
            throw RunErrorFromErrno(errno, "close " + tmpl);
        }
        fd = -1;
        if (::rename(tmpl.c_str(), path.c_str()) != 0)
            throw RunErrorFromErrno(errno, "rename " + tmpl + " -> " + path);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpl.c_str());
        throw;
    }
}

}  // namespace vorlund
