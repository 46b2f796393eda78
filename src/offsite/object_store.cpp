/*
 * The two download helpers that every store shares, both built on the subclass's DownloadTo:
 * GetFile streams the object into a new owner-only file, and ObjectDigest streams it only through
 * a SHA-256 context.
 */
#include "offsite/object_store.h"

#include <cerrno>

#include "offsite/upload_body.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/run_error.h"

namespace vorlund {

bool ObjectStore::GetFile(const std::string& key, const std::string& path) {
    // The file is made here with its private permissions; "r+b" below opens it without creating or
    // truncating, so those permissions carry over to the file being written.
    platform::HeldFile held = CreatePrivateFile(env_, path, {});
    bool kept = false;
    try {
        FilePtr out(platform::OpenCFile(path, "r+b"));
        if (!out) throw RunErrorFromErrno(errno, "write " + path);
        DownloadSink sink;
        sink.file = out.get();
        kept = DownloadTo(key, sink);
        if (std::fflush(out.get()) != 0) throw RunErrorFromErrno(errno, "write " + path);
    } catch (...) {
        // Any failure, the final fflush included, removes the partial file before the error goes
        // on.
        static_cast<void>(env_.RemoveFile(path));
        throw;
    }
    // Nothing of a missing object is left behind.
    if (!kept) static_cast<void>(env_.RemoveFile(path));
    return kept;
}

std::optional<FileDigest> ObjectStore::ObjectDigest(const std::string& key) {
    DigestContext sha = NewDigest(EVP_sha256());
    DownloadSink sink;
    sink.sha256 = sha.get();
    // A false from DownloadTo means there is no object under the key.
    if (!DownloadTo(key, sink)) return std::nullopt;
    // sink.taken holds the count of bytes that passed through the sink, which is the size
    // reported.
    return FileDigest{sink.taken, FinishDigest(sha.get())};
}

}  // namespace vorlund
