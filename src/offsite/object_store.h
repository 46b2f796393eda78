// The storage an off-site copy goes to, as one interface: objects under keys ('/' separated),
// put whole, asked for, fetched. The object store speaks S3; the network side is libcurl.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "backup/promote.h"

namespace vorlund {

// Where a download's bytes go (upload_body.h, which needs libcurl).
struct DownloadSink;

// An object directly in a folder: its name (the last segment of its key) and size.
struct StoredObject {
    std::string name;
    std::uintmax_t size = 0;
};

class ObjectStore {
  public:
    // The store's files, processes and stop requests go through `env`, which has to outlive it.
    explicit ObjectStore(platform::Env& env) : env_(env) {}
    virtual ~ObjectStore() = default;

    // Uploads the file `path` under `key`. `digest` is the file's size and SHA-256, taken
    // before: the store must acknowledge exactly those bytes, and the object must then be
    // there with that size, or this throws RunError. A digest without its SHA-256 (a file of
    // the program's own, just written) is taken where the upload reads the file anyway, else
    // before it. An object already under `key` is never replaced (RunError) unless `replace`
    // is set. Returns the size and SHA-256 of what was stored.
    virtual FileDigest PutFile(const std::string& key, const std::string& path,
                               const FileDigest& digest, bool replace = false) = 0;
    // The same for bytes held in memory (a manifest).
    virtual void PutBytes(const std::string& key, const std::string& bytes, bool replace) = 0;
    // The size of the object under `key`; nullopt when there is none. Throws RunError when the
    // store cannot tell.
    virtual std::optional<std::uintmax_t> SizeOf(const std::string& key) = 0;
    // The object under `key` written to the new file `path` (owner-only); false when there is
    // no such object, and then no file is left. Throws RunError (no file left either).
    bool GetFile(const std::string& key, const std::string& path);
    // The size and SHA-256 of the bytes the store gives for `key`, read through and kept
    // nowhere; nullopt when there is no such object. Throws RunError.
    std::optional<FileDigest> ObjectDigest(const std::string& key);
    // A small object (at most `limit` bytes) in memory; nullopt when there is none.
    virtual std::optional<std::string> GetBytes(const std::string& key, std::size_t limit) = 0;
    // Removes the object under `key` (none there is no error). Throws RunError.
    virtual void Remove(const std::string& key) = 0;
    // The names of the folders directly below `folder` (a key prefix without the final '/'),
    // sorted; an SFTP server may name files among them. Throws RunError.
    virtual std::vector<std::string> SubFolders(const std::string& folder) = 0;
    // The objects directly in `folder`, sorted by name (an unfinished upload is none). Throws
    // RunError.
    virtual std::vector<StoredObject> ObjectsIn(const std::string& folder) = 0;
    // Removes the emptied `folder` where the store has folders of its own. Throws RunError.
    virtual void RemoveFolder(const std::string& folder) {}
    // Where `key` is, for messages: "s3://bucket/key" (never with a secret).
    virtual std::string Where(const std::string& key) const = 0;

  protected:
    platform::Env& env_;
    // The object under `key` handed to `sink`; false when there is none. Throws RunError.
    virtual bool DownloadTo(const std::string& key, DownloadSink& sink) = 0;
};

}  // namespace vorlund
