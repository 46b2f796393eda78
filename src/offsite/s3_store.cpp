#include "offsite/s3_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <utility>

#include "backup/promote.h"
#include "offsite/curl_easy.h"
#include "platform/platform.h"
#include "util/hex_text.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {

namespace {
// A transfer that moves less than a byte a second for this long has stalled: the server stopped
// answering.
constexpr long kStallSeconds = 120;
constexpr long kConnectSeconds = 30;
// An error answer is read up to this size; the rest is dropped.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool Unreserved(unsigned char ch) {
    return std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

std::string HeaderValue(const std::string& line, const char* name) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    if (UpperText(line.substr(0, colon)) != UpperText(name)) return {};
    return TrimText(line.substr(colon + 1));
}
}  // namespace

std::string S3EncodedKey(const std::string& key) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : key) {
        if (Unreserved(ch) || ch == '/') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

std::string S3ErrorText(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return {};
    const pugi::xml_node error = doc.child("Error");
    if (!error) return {};
    std::string text = error.child_value("Code");
    const std::string message = error.child_value("Message");
    if (!message.empty()) text += " (" + message + ")";
    return text;
}

// What a request sends: a file read in pieces or bytes in memory, hashed as they go out, so
// that what was signed can be compared with what was sent.
struct S3Store::Body {
    std::FILE* file = nullptr;
    const std::string* bytes = nullptr;
    std::uintmax_t size = 0;
    std::uintmax_t sent = 0;
    std::unique_ptr<EVP_MD_CTX, DigestFree> hash{EVP_MD_CTX_new()};
    bool readFailed = false;

    Body() { EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr); }
    // Back to the first byte (libcurl rewinds when a request is sent again, e.g. after a
    // redirect or an authentication round).
    bool Rewind() {
        sent = 0;
        EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr);
        return !file || std::fseek(file, 0, SEEK_SET) == 0;
    }
    std::string Sha256() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(hash.get(), digest, &length);
        return ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
    }
    static size_t Read(char* buffer, size_t size, size_t count, void* user) {
        auto* body = static_cast<Body*>(user);
        size_t n = 0;
        if (body->file) {
            n = std::fread(buffer, 1, size * count, body->file);
            if (n == 0 && std::ferror(body->file)) {
                body->readFailed = true;
                return CURL_READFUNC_ABORT;
            }
        } else if (body->bytes) {
            n = std::min<std::uintmax_t>(size * count, body->bytes->size() - body->sent);
            std::memcpy(buffer, body->bytes->data() + body->sent, n);
        }
        EVP_DigestUpdate(body->hash.get(), buffer, n);
        body->sent += n;
        return n;
    }
    static int Seek(void* user, curl_off_t offset, int origin) {
        auto* body = static_cast<Body*>(user);
        if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        return body->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }
};

struct S3Store::Answer {
    long status = 0;
    std::string errorBody;  // an error answer's content (up to kErrorBodyLimit)
    std::string etag;
    std::uintmax_t contentLength = 0;
    bool hasLength = false;
    bool tooLarge = false;  // a body kept in memory went past its limit

    bool Ok() const { return status >= 200 && status < 300; }
    std::string Failure() const {
        std::string text = "HTTP " + std::to_string(status);
        const std::string error = S3ErrorText(errorBody);
        if (!error.empty()) text += " " + error;
        return text;
    }
};

namespace {
struct Receiver {
    CURL* curl = nullptr;
    std::FILE* sink = nullptr;
    std::string* memory = nullptr;
    std::size_t limit = 0;
    std::string* errorBody = nullptr;
    bool* tooLarge = nullptr;
    bool writeFailed = false;

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* r = static_cast<Receiver*>(user);
        const size_t n = size * count;
        long status = 0;
        curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status >= 300) {
            // An error's text is kept, within bounds.
            const size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, r->errorBody->size());
            r->errorBody->append(data, std::min(n, room));
            return n;
        }
        if (r->sink) {
            if (std::fwrite(data, 1, n, r->sink) != n) {
                r->writeFailed = true;
                return 0;
            }
            return n;
        }
        if (r->memory) {
            if (r->memory->size() + n > r->limit) {
                *r->tooLarge = true;
                return 0;
            }
            r->memory->append(data, n);
        }
        return n;
    }
};

struct HeaderReader {
    std::string etag;
    std::string length;
    static size_t Read(char* data, size_t size, size_t count, void* user) {
        auto* h = static_cast<HeaderReader*>(user);
        const std::string line(data, size * count);
        // A new answer (after "100 Continue" or a redirect) starts afresh.
        if (line.rfind("HTTP/", 0) == 0) *h = HeaderReader{};
        if (std::string v = HeaderValue(line, "ETag"); !v.empty()) h->etag = v;
        if (std::string v = HeaderValue(line, "Content-Length"); !v.empty()) h->length = v;
        return size * count;
    }
};

// A stop request (SIGTERM, SIGINT) ends a transfer at once; the caller then cleans up.
int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return platform::StopRequested() ? 1 : 0;
}
}  // namespace

S3Store::S3Store(S3Settings settings, OffsiteTarget target)
    : settings_(std::move(settings)), target_(std::move(target)) {}

std::string S3Store::UrlOf(const std::string& key, const std::string& query) const {
    std::string url;
    if (settings_.pathStyle) {
        url = settings_.endpoint + "/" + target_.bucket + "/" + S3EncodedKey(key);
    } else {
        const size_t scheme = settings_.endpoint.find("://") + 3;
        url = settings_.endpoint.substr(0, scheme) + target_.bucket + "." +
              settings_.endpoint.substr(scheme) + "/" + S3EncodedKey(key);
    }
    if (!query.empty()) url += "?" + query;
    return url;
}

std::string S3Store::Where(const std::string& key) const {
    return "s3://" + target_.bucket + "/" + key;
}

S3Store::Answer S3Store::Perform(const std::string& method, const std::string& url, Body* body,
                                 const std::string& payloadSha256, std::FILE* sink,
                                 std::string* memory, std::size_t limit) {
    CurlGlobalInit();
    CurlHandle c(curl_easy_init());
    if (!c) throw RunError(kErrInvalidArgument, "curl_easy_init failed");
    CURL* h = c.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Answer answer;
    Receiver receiver{h, sink, memory, limit, &answer.errorBody, &answer.tooLarge};
    HeaderReader headers;

    const std::string sigv4 = "aws:amz:" + settings_.region + ":s3";
    // The payload's digest is signed with the other headers (libcurl signs a header of this
    // name that the caller sets), so the store rejects a body changed on the way.
    const std::string shaHeader = "x-amz-content-sha256: " + payloadSha256;
    curl_slist* raw = curl_slist_append(nullptr, shaHeader.c_str());
    Slist list(raw);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, settings_.accessKey.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.secret.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Receiver::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderReader::Read);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
    if (method == "PUT") {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &Body::Read);
        curl_easy_setopt(h, CURLOPT_READDATA, body);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Body::Seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, body);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body->size));
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.etag = headers.etag;
    if (!headers.length.empty()) {
        answer.hasLength = true;
        answer.contentLength = std::strtoull(headers.length.c_str(), nullptr, 10);
    }
    if (code != CURLE_OK) {
        if (answer.tooLarge) return answer;
        if (platform::StopRequested())
            throw RunError(kErrPathFileAccess, method + " " + url + ": stopped on request");
        if (body && body->readFailed)
            throw RunError(kErrPathFileAccess, method + " " + url + ": the file could not be read");
        if (receiver.writeFailed)
            throw RunError(kErrDiskFull,
                           method + " " + url + ": the download could not be written");
        throw RunError(kErrPathFileAccess,
                       method + " " + url + ": " + CurlFailure(code, errorBuffer));
    }
    return answer;
}

void S3Store::RefuseExisting(const std::string& key) {
    if (SizeOf(key))
        throw RunError(kErrPathFileAccess,
                       Where(key) + " already exists; objects are never overwritten");
}

void S3Store::Uploaded(const std::string& key, Body& body, const Answer& answer,
                       const FileDigest& digest) {
    if (!answer.Ok())
        throw RunError(kErrPathFileAccess, "PUT " + Where(key) + ": " + answer.Failure());
    // What went out must be what was signed: a file that changed while it was read is no copy
    // of the backup.
    if (body.sent != digest.size || body.Sha256() != digest.sha256) {
        // A store that does not check the signed digest took them: they go again.
        try {
            Remove(key);
        } catch (const std::exception&) {
        }
        throw RunError(kErrPathFileAccess,
                       "PUT " + Where(key) + ": the bytes sent differ from the file's digest");
    }
    const std::optional<std::uintmax_t> stored = SizeOf(key);
    if (!stored || *stored != digest.size)
        throw RunError(kErrPathFileAccess,
                       "PUT " + Where(key) + ": the store holds " +
                           (stored ? std::to_string(*stored) + " bytes" : "nothing") + " of " +
                           std::to_string(digest.size));
}

void S3Store::PutFile(const std::string& key, const std::string& path, const FileDigest& digest,
                      bool replace) {
    if (!replace) RefuseExisting(key);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw RunErrorFromErrno(errno, "read " + path);
    Body body;
    body.file = file.get();
    body.size = digest.size;
    const Answer answer = Perform("PUT", UrlOf(key), &body, digest.sha256);
    Uploaded(key, body, answer, digest);
}

void S3Store::PutBytes(const std::string& key, const std::string& bytes, bool replace) {
    if (!replace) RefuseExisting(key);
    Body body;
    body.bytes = &bytes;
    body.size = bytes.size();
    const FileDigest digest{bytes.size(), Sha256Bytes(bytes)};
    const Answer answer = Perform("PUT", UrlOf(key), &body, digest.sha256);
    Uploaded(key, body, answer, digest);
}

std::optional<std::uintmax_t> S3Store::SizeOf(const std::string& key) {
    Answer answer = Perform("HEAD", UrlOf(key), nullptr, kEmptyPayloadSha256);
    if (answer.status == 404) return std::nullopt;
    if (!answer.Ok()) {
        // An answer to HEAD has no body, so not the store's reason: the same question as a GET
        // gets it (a GET that would bring content is cut off at once).
        std::string none;
        const Answer why =
            Perform("GET", UrlOf(key), nullptr, kEmptyPayloadSha256, nullptr, &none, 0);
        if (!why.Ok() && !why.tooLarge) answer = why;
        throw RunError(kErrPathFileAccess, "HEAD " + Where(key) + ": " + answer.Failure());
    }
    if (!answer.hasLength)
        throw RunError(kErrPathFileAccess, "HEAD " + Where(key) + ": no size in the answer");
    return answer.contentLength;
}

bool S3Store::GetFile(const std::string& key, const std::string& path) {
    platform::HeldFile held = CreatePrivateFile(path, {});
    bool kept = false;
    try {
        FilePtr out(std::fopen(path.c_str(), "r+b"));
        if (!out) throw RunErrorFromErrno(errno, "write " + path);
        const Answer answer = Perform("GET", UrlOf(key), nullptr, kEmptyPayloadSha256, out.get());
        if (std::fflush(out.get()) != 0) throw RunErrorFromErrno(errno, "write " + path);
        if (answer.status != 404 && !answer.Ok())
            throw RunError(kErrPathFileAccess, "GET " + Where(key) + ": " + answer.Failure());
        kept = answer.Ok();
    } catch (...) {
        std::remove(path.c_str());
        throw;
    }
    // Nothing of a missing object is left behind.
    if (!kept) std::remove(path.c_str());
    return kept;
}

std::optional<std::string> S3Store::GetBytes(const std::string& key, std::size_t limit) {
    std::string bytes;
    const Answer answer =
        Perform("GET", UrlOf(key), nullptr, kEmptyPayloadSha256, nullptr, &bytes, limit);
    if (answer.status == 404) return std::nullopt;
    if (answer.tooLarge)
        throw RunError(kErrPathFileAccess, "GET " + Where(key) + ": larger than expected");
    if (!answer.Ok())
        throw RunError(kErrPathFileAccess, "GET " + Where(key) + ": " + answer.Failure());
    return bytes;
}

void S3Store::Remove(const std::string& key) {
    const Answer answer = Perform("DELETE", UrlOf(key), nullptr, kEmptyPayloadSha256);
    if (!answer.Ok() && answer.status != 404)
        throw RunError(kErrPathFileAccess, "DELETE " + Where(key) + ": " + answer.Failure());
}

}  // namespace vorlund
