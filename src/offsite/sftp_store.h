// An SFTP server as the store of off-site copies, through libcurl (libssh2): login with the
// private key of "SftpKeyFile", and the server's host key checked against "SftpKnownHosts"
// (an unknown or changed host key is refused, never accepted or added). An upload goes to a
// temporary name beside its final one, its size is compared, and only then is it renamed, so
// nothing is left half-written under a final name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offsite/curl_easy.h"
#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"
#include "offsite/upload_body.h"

namespace vorlund {

// A path in an SFTP quote command ("rename", "rm"): in double quotes, '"' and '\' escaped.
std::string SftpQuotedPath(const std::string& path);

class SftpStore : public ObjectStore {
  public:
    SftpStore(platform::Env& env, OffsiteTarget target, std::string keyFile, std::string knownHosts,
              TransferLimits limits = {});

    FileDigest PutFile(const std::string& key, const std::string& path, const FileDigest& digest,
                       bool replace = false) override;
    void PutBytes(const std::string& key, const std::string& bytes, bool replace) override;
    std::optional<std::uintmax_t> SizeOf(const std::string& key) override;
    std::optional<std::string> GetBytes(const std::string& key, std::size_t limit) override;
    void Remove(const std::string& key) override;
    std::vector<std::string> SubFolders(const std::string& folder) override;
    std::vector<StoredObject> ObjectsIn(const std::string& folder) override;
    void RemoveFolder(const std::string& folder) override;
    std::string Where(const std::string& key) const override;

  protected:
    bool DownloadTo(const std::string& key, DownloadSink& sink) override;

  private:
    struct Transfer;
    // The options every SFTP request shares: the URL of `key`, the login, the host-key check
    // (its refusal said in `refusal`) and the transfer limits (ending after `timeoutMs` unless
    // that is 0).
    void Connect(CURL* h, const std::string& key, std::string& refusal, StopCheck& stop,
                 long timeoutMs, char* errorBuffer) const;
    // One SFTP request on `key`'s URL; throws RunError with the reason (a refused host key
    // named as such) unless the outcome is a missing file and `missingOk`.
    CURLcode Perform(Transfer& transfer, bool missingOk = false);
    // Runs SFTP commands ("rename", "rm") on the server; throws RunError.
    void Commands(const std::vector<std::string>& commands, const std::string& what);
    // The names in `folder` but "." and ".."; none when there is no such folder.
    std::vector<std::string> Names(const std::string& folder);
    FileDigest Put(const std::string& key, UploadBody& body, const FileDigest& digest,
                   bool replace);

    OffsiteTarget target_;
    std::string keyFile_, knownHosts_;
    TransferLimits limits_;
    // While an object goes up: when its time is over.
    std::optional<UploadDeadline> deadline_;
};

}  // namespace vorlund
