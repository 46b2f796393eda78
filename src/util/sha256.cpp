#include "util/sha256.h"

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/path_text.h"
#include "platform/sha256_digest.h"
#include "util/hex_text.h"
#include "util/run_error.h"

namespace vorlund {

namespace {
std::string HexDigest(platform::Sha256Digest& digest, const std::string& what) {
    const std::string bytes = digest.Finish();
    if (bytes.empty()) throw RunError(kErrInvalidArgument, "SHA-256 of " + what + " failed");
    return ToHex(bytes);
}
}  // namespace

std::string Sha256File(const std::string& path) {
    errno = 0;
    // Through a filesystem path: a name outside the ANSI code page opens on Windows too.
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    if (!in) throw RunErrorFromErrno(errno != 0 ? errno : ENOENT, "read " + path);
    platform::Sha256Digest digest;
    if (!digest.Ready()) throw RunError(kErrInvalidArgument, "SHA-256 is not available");
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && !digest.Update(buffer.data(), static_cast<size_t>(got))) {
            throw RunError(kErrInvalidArgument, "SHA-256 of " + path + " failed");
        }
    }
    if (in.bad()) throw RunError(kErrPathFileAccess, "read " + path + ": read error");
    return HexDigest(digest, path);
}

std::string Sha256Bytes(std::string_view bytes) {
    platform::Sha256Digest digest;
    if (!digest.Ready() || !digest.Update(bytes.data(), bytes.size())) {
        throw RunError(kErrInvalidArgument, "SHA-256 is not available");
    }
    return HexDigest(digest, "bytes");
}

}  // namespace vorlund
