/*
 * Implements Sha256Digest with Windows CNG. The constructor opens a SHA-256 provider and a hash
 * object, Update feeds bytes in, Finish reads the 32-byte result and destroys the hash object, and
 * the destructor releases what remains. state_ is set only when both handles open, so a null
 * state_ marks an unusable digest.
 */
#include <windows.h>
// (bcrypt.h needs windows.h first.)
#include <bcrypt.h>

#include "platform/sha256_digest.h"

namespace vorlund::platform {

struct Sha256Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {
// NTSTATUS values from zero up are success or information codes; negative ones are failures.
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

Sha256Digest::Sha256Digest() {
    auto* state = new State;
    // The hash object's memory is left to CNG (a null buffer, Windows 7 and later).
    if (Succeeded(
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        Succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0))) {
        state_ = state;
        return;
    }
    // The provider may have opened before hash creation failed; it is closed so nothing leaks, and
    // state_ stays null.
    if (state->algorithm) BCryptCloseAlgorithmProvider(state->algorithm, 0);
    delete state;
}

Sha256Digest::~Sha256Digest() {
    if (!state_) return;
    if (state_->hash) BCryptDestroyHash(state_->hash);
    BCryptCloseAlgorithmProvider(state_->algorithm, 0);
    delete state_;
}

bool Sha256Digest::Update(const void* bytes, std::size_t size) {
    if (!state_ || !state_->hash) return false;
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        // Example: 0x50000000 bytes go in as 0x40000000, then 0x10000000.
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(at), piece, 0)))
            return false;
        at += piece;
        size -= piece;
    }
    return true;
}

std::string Sha256Digest::Finish() {
    if (!state_ || !state_->hash) return {};
    unsigned char digest[32];
    const bool done = Succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0));
    BCryptDestroyHash(state_->hash);
    // A finished hash object cannot be reused; the null handle makes later Update and Finish calls
    // fail and keeps the destructor from destroying it twice.
    state_->hash = nullptr;
    return done ? std::string(reinterpret_cast<const char*>(digest), sizeof digest) : std::string();
}

}  // namespace vorlund::platform
