// SHA-256 through the system's own cryptography: OpenSSL's libcrypto on Linux, CNG (BCrypt) on
// Windows, so that a Windows build needs no cryptography library of its own.
#pragma once

#include <cstddef>
#include <string>

namespace vorlund::platform {

class Sha256Digest {
  public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    // False when the system has no SHA-256 to give (the digest then stays unusable).
    bool Ready() const { return state_ != nullptr; }
    // Adds bytes; false when the system refused them.
    bool Update(const void* bytes, std::size_t size);
    // The 32 bytes of the digest of everything added, or empty when it cannot be had. The
    // digest is finished after it.
    std::string Finish();

  private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace vorlund::platform
