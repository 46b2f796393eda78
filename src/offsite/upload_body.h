// What an upload sends: a file read in pieces or bytes in memory, hashed (SHA-256 and MD5) as
// they go out through libcurl's read callback, so that what was signed or digested before can be
// compared with what was sent; where a download goes; the digest contexts they use.
#pragma once

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorlund {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// A fresh digest context of `md` (EVP_sha256(), EVP_md5()); throws RunError when there is none.
DigestContext NewDigest(const EVP_MD* md);
// The digest so far as lower-case hexadecimal digits (the context is then spent).
std::string FinishDigest(EVP_MD_CTX* ctx);
std::string Md5Hex(std::string_view bytes);

struct UploadBody {
    std::FILE* file = nullptr;           // read from its start...
    const std::string* bytes = nullptr;  // ...or these
    std::uintmax_t size = 0;
    std::uintmax_t sent = 0;
    DigestContext sha = NewDigest(EVP_sha256());
    DigestContext md5 = NewDigest(EVP_md5());
    // Bytes in memory that were digested before need not be again: they cannot change.
    bool hashSent = true;
    bool readFailed = false;

    // Back to the first byte: for a request sent again, or rewound by libcurl itself.
    bool Rewind();
    // The SHA-256 and MD5 of what was sent (once per sending).
    std::pair<std::string, std::string> Sent();

    // libcurl's CURLOPT_READFUNCTION and CURLOPT_SEEKFUNCTION, with this object as their data.
    static size_t Read(char* buffer, size_t size, size_t count, void* user);
    static int Seek(void* user, curl_off_t offset, int origin);
};

// One part of a file that goes up in parts, read and digested. Its bytes stay the reader's.
struct FilePart {
    const std::string* bytes = nullptr;  // empty at the end of the file
    std::string md5, sha256;
};

// Reads a file in parts of `partSize` bytes, in order, each with its MD5 and SHA-256 and the
// whole file's digests carried along, one part ahead of the caller on a thread of its own: the
// next part is read and hashed while the current one is sent. Two buffers of a part take turns,
// so that memory stays at two parts whatever the allocator does with large blocks; a part's
// bytes are the caller's until it asks for the next one.
class FilePartReader {
  public:
    FilePartReader(const std::string& path, std::uintmax_t partSize);
    ~FilePartReader();
    FilePartReader(const FilePartReader&) = delete;
    FilePartReader& operator=(const FilePartReader&) = delete;

    // The next part. Throws RunError when the file cannot be read.
    FilePart Next();
    // After the last part: how many bytes were read and their digests (each asked once).
    std::uintmax_t Total();
    std::string WholeSha256();
    std::string WholeMd5();

  private:
    FilePart Read();  // on the reading thread
    void WaitForReader();

    std::string path_;
    std::uintmax_t partSize_;
    FilePtr file_;
    DigestContext wholeSha_ = NewDigest(EVP_sha256());
    DigestContext wholeMd5_ = NewDigest(EVP_md5());
    std::uintmax_t total_ = 0;
    std::string buffers_[2];
    int next_ = 0;  // the buffer the next read fills
    std::future<FilePart> ahead_;
};

// Where a download goes: a file, or memory up to `limit` bytes, or nowhere; hashed on the way
// when `sha256` is given.
struct DownloadSink {
    std::FILE* file = nullptr;
    std::string* memory = nullptr;
    std::size_t limit = 0;
    EVP_MD_CTX* sha256 = nullptr;  // a SHA-256 context every byte taken goes through
    std::uintmax_t taken = 0;      // bytes taken so far
    bool tooLarge = false;         // memory would have gone past `limit`
    bool writeFailed = false;      // the file could not be written

    // Takes `n` bytes; false when it cannot (the transfer is then ended).
    bool Take(const char* data, size_t n);
    // libcurl's CURLOPT_WRITEFUNCTION, with this object as its data.
    static size_t Write(char* data, size_t size, size_t count, void* user);
};

}  // namespace vorlund
