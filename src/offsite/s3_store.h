// An S3-protocol object store (Amazon S3 and the stores that speak its protocol) through
// libcurl: every request signed with AWS Signature Version 4, the payload's SHA-256 signed with
// it, TLS always verified (a private CA through "OffsiteCAFile"). The store's XML answers are
// read with pugixml.
#pragma once

#include <cstdint>
#include <string>

#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"

namespace vorlund {

// The SHA-256 of no bytes: the payload digest of a request without a body.
inline constexpr const char* kEmptyPayloadSha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A key's path as it goes into a request: each byte but the unreserved ones (letters, digits,
// "-._~") and '/' as %XX, which is also its form in the signature.
std::string S3EncodedKey(const std::string& key);

// The "Code (Message)" of an S3 error answer; empty when `xml` is not one.
std::string S3ErrorText(const std::string& xml);

class S3Store : public ObjectStore {
  public:
    S3Store(S3Settings settings, OffsiteTarget target);

    void PutFile(const std::string& key, const std::string& path, const FileDigest& digest,
                 bool replace = false) override;
    void PutBytes(const std::string& key, const std::string& bytes, bool replace) override;
    std::optional<std::uintmax_t> SizeOf(const std::string& key) override;
    bool GetFile(const std::string& key, const std::string& path) override;
    std::optional<std::string> GetBytes(const std::string& key, std::size_t limit) override;
    void Remove(const std::string& key) override;
    std::string Where(const std::string& key) const override;

    // The request URL of `key` (path-style or virtual-host style), with `query` (already in
    // canonical form: names sorted, values encoded) when given.
    std::string UrlOf(const std::string& key, const std::string& query = {}) const;

  private:
    struct Body;
    struct Answer;
    // One signed request; `body` (when given) is sent, and a 2xx answer's content goes to
    // `sink` (when given). Throws RunError when the transfer fails; an HTTP error is returned.
    Answer Perform(const std::string& method, const std::string& url, Body* body,
                   const std::string& payloadSha256, std::FILE* sink = nullptr,
                   std::string* memory = nullptr, std::size_t limit = 0);
    void RefuseExisting(const std::string& key);
    void Uploaded(const std::string& key, Body& body, const Answer& answer,
                  const FileDigest& digest);

    S3Settings settings_;
    OffsiteTarget target_;
};

}  // namespace vorlund
