/*
 * Helpers that hash and move bytes for the offsite transfers. OpenSSL EVP digests are finished as
 * hexadecimal text. UploadBody's libcurl read and seek callbacks feed a file or a string and hash
 * what is sent. FilePartReader reads a file in fixed-size parts, one part ahead on a background
 * thread. DownloadSink's write callback fills a file or a capped string.
 */
#include "offsite/upload_body.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/path_text.h"
#include "util/hex_text.h"
#include "util/run_error.h"

namespace vorlund {

DigestContext NewDigest(const EVP_MD* md) {
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw RunError(kErrInvalidArgument, "the digests are not available");
    return ctx;
}

std::string FinishDigest(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The length depends on the algorithm: 32 bytes for SHA-256 and 16 for MD5, so 64 and 32 hex
    // characters.
    EVP_DigestFinal_ex(ctx, digest, &length);
    return ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Md5Hex(std::string_view bytes) {
    DigestContext ctx = NewDigest(EVP_md5());
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return FinishDigest(ctx.get());
}

// libcurl reaches this through Seek when it must send the body again; the count and both digests
// restart, so a resent body is counted and hashed from its start.
bool UploadBody::Rewind() {
    sent = 0;
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
    EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
    return !file || std::fseek(file, 0, SEEK_SET) == 0;
}

// Finishes both digests; Rewind must restart them before more bytes are hashed.
std::pair<std::string, std::string> UploadBody::Sent() {
    return {FinishDigest(sha.get()), FinishDigest(md5.get())};
}

size_t UploadBody::Read(char* buffer, size_t size, size_t count, void* user) {
    auto* body = static_cast<UploadBody*>(user);
    size_t n = 0;
    if (body->file) {
        // A short read without an error is the end of the file; a read error aborts the transfer,
        // and readFailed records why.
        n = std::fread(buffer, 1, size * count, body->file);
        if (n == 0 && std::ferror(body->file)) {
            body->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
    } else if (body->bytes) {
        // sent is also the read position in the string: 10 bytes with a 4-byte buffer give 4, 4,
        // 2, then 0 for the end.
        n = std::min<std::uintmax_t>(size * count, body->bytes->size() - body->sent);
        std::memcpy(buffer, body->bytes->data() + body->sent, n);
    }
    if (body->hashSent) {
        EVP_DigestUpdate(body->sha.get(), buffer, n);
        EVP_DigestUpdate(body->md5.get(), buffer, n);
    }
    body->sent += n;
    return n;
}

int UploadBody::Seek(void* user, curl_off_t offset, int origin) {
    auto* body = static_cast<UploadBody*>(user);
    // Only a rewind to offset 0 is supported.
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return body->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

FilePartReader::FilePartReader(const std::string& path, std::uintmax_t partSize)
    : path_(path), partSize_(partSize), file_(platform::OpenCFile(path, "rb")) {
    if (!file_) throw RunErrorFromErrno(errno, "read " + path);
    // The first part is read at once on another thread.
    ahead_ = std::async(std::launch::async, [this] { return Read(); });
}

FilePartReader::~FilePartReader() {
    // The part being read ahead uses this object.
    WaitForReader();
}

// Runs on the read-ahead thread. The two buffers alternate, so a returned part's bytes stay valid
// only until the next call to Next, which starts refilling that buffer.
FilePart FilePartReader::Read() {
    std::string& bytes = buffers_[next_];
    next_ = 1 - next_;
    bytes.resize(partSize_);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    // The error is thrown on the reading thread and reaches the caller through ahead_.get() in
    // Next.
    if (std::ferror(file_.get())) throw RunErrorFromErrno(EIO, "read " + path_);
    bytes.resize(got);
    FilePart part;
    part.bytes = &bytes;
    DigestContext sha = NewDigest(EVP_sha256());
    DigestContext md5 = NewDigest(EVP_md5());
    // Each part updates its own digests and those of the whole file.
    for (EVP_MD_CTX* ctx : {sha.get(), md5.get(), wholeSha_.get(), wholeMd5_.get()})
        EVP_DigestUpdate(ctx, bytes.data(), got);
    part.sha256 = FinishDigest(sha.get());
    part.md5 = FinishDigest(md5.get());
    total_ += got;
    return part;
}

void FilePartReader::WaitForReader() {
    // A read past the end may still run: it touches the whole file's digests too.
    if (ahead_.valid()) ahead_.wait();
}

// Waits first, so the total includes a read still under way.
std::uintmax_t FilePartReader::Total() {
    WaitForReader();
    return total_;
}

std::string FilePartReader::WholeSha256() {
    WaitForReader();
    return FinishDigest(wholeSha_.get());
}

std::string FilePartReader::WholeMd5() {
    WaitForReader();
    return FinishDigest(wholeMd5_.get());
}

FilePart FilePartReader::Next() {
    FilePart part = ahead_.get();
    // An empty part marks the end; no read starts after it, which leaves ahead_ empty for
    // WaitForReader.
    if (!part.bytes->empty()) ahead_ = std::async(std::launch::async, [this] { return Read(); });
    return part;
}

// taken counts every byte offered, even bytes refused below.
bool DownloadSink::Take(const char* data, size_t n) {
    taken += n;
    if (sha256) EVP_DigestUpdate(sha256, data, n);
    if (file) {
        writeFailed = std::fwrite(data, 1, n, file) != n;
        return !writeFailed;
    }
    if (memory) {
        // The cap covers the string's whole length: with limit 10 and 8 bytes held, 3 more are
        // refused and tooLarge is set.
        if (memory->size() + n > limit) {
            tooLarge = true;
            return false;
        }
        memory->append(data, n);
    }
    return true;
}

size_t DownloadSink::Write(char* data, size_t size, size_t count, void* user) {
    // Returning 0 instead of the full count makes libcurl stop the transfer with a write error.
    return static_cast<DownloadSink*>(user)->Take(data, size * count) ? size * count : 0;
}

}  // namespace vorlund
