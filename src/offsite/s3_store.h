// An S3-protocol object store (Amazon S3 and the stores that speak its protocol) through
// libcurl: every request signed with AWS Signature Version 4, the payload's SHA-256 signed with
// it, TLS always verified (a private CA through "OffsiteCAFile"). The store's XML answers are
// read with pugixml. A file larger than one part goes up as a multipart upload; each request
// is sent again after a 5xx answer, a time-out or a dropped connection (up to kS3Retries more
// times, waiting 1, 2, 4 s), and an upload that fails is aborted so that no parts stay behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "offsite/curl_easy.h"
#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"
#include "offsite/upload_body.h"

namespace vorlund {

// The SHA-256 of no bytes: the payload digest of a request without a body.
inline constexpr const char* kEmptyPayloadSha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr int kS3Retries = 3;

// A key's path as it goes into a request: each byte but the unreserved ones (letters, digits,
// "-._~") and '/' as %XX, which is also its form in the signature.
std::string S3EncodedKey(const std::string& key);

// The "Code (Message)" of an S3 error answer; empty when `xml` is not one.
std::string S3ErrorText(const std::string& xml);

// The text of element `child` of the root element `root` of `xml`; empty when there is none
// (or `xml` is not XML, or its root is another element).
std::string S3XmlValue(const std::string& xml, const char* root, const char* child);

// The ETag S3 gives a multipart object: the MD5 of the parts' MD5 digests (hexadecimal in,
// hexadecimal out) and "-" with the number of parts.
std::string MultipartEtag(const std::vector<std::string>& partMd5Hex);

class S3Store : public ObjectStore {
  public:
    S3Store(platform::Env& env, S3Settings settings, OffsiteTarget target,
            TransferLimits limits = {});

    FileDigest PutFile(const std::string& key, const std::string& path, const FileDigest& digest,
                       bool replace = false) override;
    void PutBytes(const std::string& key, const std::string& bytes, bool replace) override;
    std::optional<std::uintmax_t> SizeOf(const std::string& key) override;
    std::optional<std::string> GetBytes(const std::string& key, std::size_t limit) override;
    void Remove(const std::string& key) override;
    std::vector<std::string> SubFolders(const std::string& folder) override;
    std::vector<StoredObject> ObjectsIn(const std::string& folder) override;
    std::string Where(const std::string& key) const override;

    // The request URL of the bucket itself, with `query` (canonical form).
    std::string BucketUrl(const std::string& query) const;
    // The request URL of `key` (path-style or virtual-host style), with `query` (already in
    // canonical form: names sorted, values encoded) when given.
    std::string UrlOf(const std::string& key, const std::string& query = {}) const;

  protected:
    bool DownloadTo(const std::string& key, DownloadSink& sink) override;

  private:
    struct Answer;
    struct Request;
    // One signed request. Throws RunError only for what sending again cannot mend (a stop
    // request, a local file that cannot be read or written); a failed transfer or an HTTP
    // error is in the answer.
    Answer Perform(const Request& request);
    // Perform, sent again while the answer is a 5xx, a time-out or a dropped connection, or a
    // 2xx that `check` finds wrong (it returns what is wrong; empty: right). Returns the last
    // answer.
    Answer Send(const Request& request, const std::function<std::string(Answer&)>& check = {});
    void RefuseExisting(const std::string& key);
    // One level of the bucket below `folder` (ListObjectsV2 with '/' as the delimiter, every
    // page): the folders' names and the objects.
    void ListLevel(const std::string& folder, std::vector<std::string>* folders,
                   std::vector<StoredObject>* objects);
    // One PUT of the whole body, its ETag and the bytes sent checked.
    void PutWhole(const std::string& key, UploadBody& body, const FileDigest& digest);
    // The digest of what went up.
    FileDigest PutInParts(const std::string& key, const std::string& path,
                          const FileDigest& digest);
    // Ends an unfinished multipart upload; what went wrong, or empty.
    std::string Abort(const std::string& key, const std::string& uploadId);
    // After an upload: the object is there with the file's size.
    void CheckStored(const std::string& key, const FileDigest& digest);

    S3Settings settings_;
    OffsiteTarget target_;
    TransferLimits limits_;
    // While an object goes up: when its time is over.
    std::optional<UploadDeadline> deadline_;
};

}  // namespace vorlund
