/*
 * Implements Sha256Digest with OpenSSL's EVP interface. The constructor makes and initializes one
 * SHA-256 context, kept in State only when both steps succeed. Update and Finish use that context,
 * and the destructor frees it.
 */
#include <openssl/evp.h>

#include "platform/sha256_digest.h"

namespace vorlund::platform {

struct Sha256Digest::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256Digest::Sha256Digest() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return;
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return;
    }
    state_ = new State{ctx};
}

Sha256Digest::~Sha256Digest() {
    if (!state_) return;
    EVP_MD_CTX_free(state_->ctx);
    delete state_;
}

bool Sha256Digest::Update(const void* bytes, std::size_t size) {
    return state_ && EVP_DigestUpdate(state_->ctx, bytes, size) == 1;
}

std::string Sha256Digest::Finish() {
    if (!state_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // OpenSSL sets length to the digest's size, 32 for SHA-256.
    if (EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace vorlund::platform
