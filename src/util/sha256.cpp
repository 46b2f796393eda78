#include "util/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "util/hex_text.h"
#include "util/run_error.h"

namespace vorlund {

namespace {
struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
}  // namespace

std::string Sha256File(const std::string& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunErrorFromErrno(errno != 0 ? errno : ENOENT, "read " + path);
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw RunError(kErrInvalidArgument, "SHA-256 is not available");
    }
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(got)) != 1) {
            throw RunError(kErrInvalidArgument, "SHA-256 of " + path + " failed");
        }
    }
    if (in.bad()) throw RunError(kErrPathFileAccess, "read " + path + ": read error");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        throw RunError(kErrInvalidArgument, "SHA-256 of " + path + " failed");
    }
    return ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Sha256Bytes(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw RunError(kErrInvalidArgument, "SHA-256 is not available");
    }
    return ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace vorlund
