// A real S3-protocol server for the tests: @20minutes/s3rver (installed from npm by
// scripts/install-deps.sh), started with node on a loopback port, its objects in a fresh
// temporary folder. It checks every request's AWS Signature Version 4 (a wrong secret gets 403
// SignatureDoesNotMatch) and keeps each object as a file the tests read directly.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace vorlund::test {

class S3Server {
  public:
    // The server's only account.
    static constexpr const char* kAccessKey = "S3RVER";
    static constexpr const char* kSecret = "S3RVER";

    // Starts the server with these buckets; throws std::runtime_error (saying what is missing)
    // when it cannot. With `tls` it speaks HTTPS with a throwaway certificate for 127.0.0.1,
    // signed by a throwaway CA (CaFile()).
    explicit S3Server(const std::vector<std::string>& buckets = {"offsite"}, bool tls = false);
    ~S3Server();
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    int Port() const { return port_; }
    std::string Endpoint() const {
        return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
    }
    // The CA certificate that signed the server's (with `tls`).
    std::string CaFile() const { return dir_.File("tls/ca.pem"); }

    // The bytes of the object `key` of `bucket` as the server keeps them; nullopt-like empty
    // with `exists` false when there is none.
    std::string Object(const std::string& bucket, const std::string& key,
                       bool* exists = nullptr) const;
    // Replaces the bytes the server keeps for an object behind its back (a changed object).
    void ChangeObject(const std::string& bucket, const std::string& key,
                      const std::string& bytes) const;
    // Multipart uploads of `bucket` begun and neither completed nor aborted.
    size_t PendingUploads(const std::string& bucket) const;
    // Every key of `bucket`, sorted.
    std::vector<std::string> Keys(const std::string& bucket) const;

  private:
    TempDir dir_;
    platform::ProcessHandle process_;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace vorlund::test
