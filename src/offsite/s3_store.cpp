/*
 * Implements the object store on an S3-compatible service through libcurl, with every request
 * signed by libcurl's SigV4 support using the access key and secret. A Request describes one call:
 * Perform runs it once on a fresh handle and collects status, ETag, length and error text into an
 * Answer, and Send repeats it with growing waits while the failure is retryable. PutFile and
 * PutBytes set deadline_ for all the requests beneath them and refuse an existing key unless
 * replacing. Every stored part and object is checked against the MD5 and SHA-256 of what was sent.
 * Listing pages through the bucket one folder level at a time.
 */
#include "offsite/s3_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <utility>

#include "backup/promote.h"
#include "offsite/curl_easy.h"
#include "offsite/upload_body.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/hex_text.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {

namespace {
// An error answer is read up to this size; the rest is dropped.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// The store's XML answers to a multipart upload are small.
constexpr std::size_t kXmlAnswerLimit = 1024 * 1024;

bool Unreserved(unsigned char ch) {
    return std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

// A query value in the signature's form: every byte but the unreserved ones as %XX.
std::string QueryValue(const std::string& value) {
    // S3EncodedKey keeps '/', which a query value must not, so it is re-encoded here: "a/b c"
    // becomes "a%2Fb%20c".
    std::string out = S3EncodedKey(value);
    std::string encoded;
    for (char ch : out) encoded += ch == '/' ? std::string("%2F") : std::string(1, ch);
    return encoded;
}

// Matches the header name in any case and returns the trimmed value without CR/LF. The result is
// empty when the line is for another header or has no ':'.
std::string HeaderValue(const std::string& line, const char* name) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    if (UpperText(line.substr(0, colon)) != UpperText(name)) return {};
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    return TrimText(value);
}

// An ETag without its quotes, in lower case.
std::string BareEtag(std::string etag) {
    // For example "\"9E1A\"" becomes "9e1a", ready for comparison with an MD5 in hex.
    std::erase(etag, '"');
    for (char& ch : etag) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return etag;
}

// Only these transfer failures count as passing ones that a later try may get past; any other
// libcurl error ends the tries at once.
bool RetryableCode(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Escapes every byte that is neither unreserved nor '/' as %XX with upper-case hex: a space
// becomes %20 and the byte 0xC3 becomes %C3. Slashes stay, so the key's segments become path
// segments of the URL.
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

// Returns "Code (Message)", or only the code when there is no message. It is empty for text that
// is not XML or has no Error root.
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

// Returns the text of root/child, or empty when the XML does not parse or the element is absent.
std::string S3XmlValue(const std::string& xml, const char* root, const char* child) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return {};
    return doc.child(root).child_value(child);
}

// Reproduces S3's multipart ETag: the MD5 of the parts' binary MD5 digests laid end to end, then
// "-" and the part count. Three parts give "<md5 hex>-3". A hex string that does not decode adds
// nothing to the digests.
std::string MultipartEtag(const std::vector<std::string>& partMd5Hex) {
    std::string digests;
    for (const std::string& hex : partMd5Hex) digests += FromHex(hex).value_or(std::string());
    return Md5Hex(digests) + "-" + std::to_string(partMd5Hex.size());
}

struct S3Store::Request {
    std::string method;  // GET, HEAD, PUT, POST, DELETE
    std::string url;
    std::string what;            // for messages: method and s3:// address
    UploadBody* body = nullptr;  // PUT or POST content
    std::string payloadSha256 = kEmptyPayloadSha256;
    DownloadSink* download = nullptr;  // a 2xx answer's content goes here...
    std::string* memory = nullptr;     // ...or here, up to `limit` bytes
    std::size_t limit = 0;
    bool despiteStop = false;  // the abort of an upload runs after a stop request too
};

struct S3Store::Answer {
    CURLcode code = CURLE_OK;
    std::string transferError;  // libcurl's reason when `code` is not CURLE_OK
    long status = 0;
    std::string errorBody;  // an error answer's content (up to kErrorBodyLimit)
    std::string etag;
    std::uintmax_t contentLength = 0;
    bool hasLength = false;
    bool tooLarge = false;  // a body kept in memory went past its limit
    std::string problem;    // what a check found wrong with a 2xx answer
    int attempts = 1;

    // A 2xx status is not enough: a `problem` set by Send's check makes the answer fail.
    bool Ok() const { return code == CURLE_OK && status >= 200 && status < 300 && problem.empty(); }
    bool Is(long httpStatus) const { return code == CURLE_OK && status == httpStatus; }
    // A failed check, a passing transfer error and any 5xx are retried; 4xx answers and other
    // transfer errors are not.
    bool Retryable() const {
        return !problem.empty() || RetryableCode(code) || (code == CURLE_OK && status >= 500);
    }
    // The message prefers libcurl's reason, then the check's problem, then the HTTP status with
    // the store's error code and message, and it notes the number of attempts when there was more
    // than one.
    std::string Failure() const {
        std::string text;
        if (code != CURLE_OK) {
            text = transferError;
        } else if (!problem.empty()) {
            text = problem;
        } else {
            text = "HTTP " + std::to_string(status);
            const std::string error = S3ErrorText(errorBody);
            if (!error.empty()) text += " " + error;
        }
        if (attempts > 1) text += " (" + std::to_string(attempts) + " attempts)";
        return text;
    }
};

namespace {
// A 2xx answer's content goes to its sink; an error answer's text is kept, within bounds.
struct Receiver {
    CURL* curl = nullptr;
    DownloadSink* content = nullptr;
    std::string* errorBody = nullptr;

    // The response code at the moment of the write decides where the data goes. Error content is
    // kept only up to kErrorBodyLimit: with 60 KiB already kept, an 8 KiB chunk adds 4 KiB. All of
    // it is still reported as taken so the transfer finishes. A sink that refuses content makes
    // the return value 0, which ends the transfer with a write error.
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* r = static_cast<Receiver*>(user);
        const size_t n = size * count;
        long status = 0;
        curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status >= 300) {
            const size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, r->errorBody->size());
            r->errorBody->append(data, std::min(n, room));
            return n;
        }
        return r->content->Take(data, n) ? n : 0;
    }
};

struct HeaderReader {
    std::string etag;
    std::string length;
    // Called once per header line. ETag and Content-Length are taken from the last answer only,
    // because a status line clears what came before.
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

}  // namespace

S3Store::S3Store(platform::Env& env, S3Settings settings, OffsiteTarget target,
                 TransferLimits limits)
    : ObjectStore(env),
      settings_(std::move(settings)),
      target_(std::move(target)),
      limits_(limits) {}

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

std::string S3Store::BucketUrl(const std::string& query) const {
    const std::string url = UrlOf("");
    return url.substr(0, url.size() - 1) + (settings_.pathStyle ? "" : "/") + "?" + query;
}

std::string S3Store::Where(const std::string& key) const {
    return "s3://" + target_.bucket + "/" + key;
}

// A new easy handle is made for every request, so no option or header carries over from the
// previous one.
S3Store::Answer S3Store::Perform(const Request& request) {
    CurlGlobalInit();
    CurlHandle c(curl_easy_init());
    if (!c) throw RunError(kErrInvalidArgument, "curl_easy_init failed");
    CURL* h = c.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Answer answer;
    DownloadSink inMemory{nullptr, request.memory, request.limit};
    Receiver receiver{h, request.download ? request.download : &inMemory, &answer.errorBody};
    HeaderReader headers;
    StopCheck stop{env_, request.despiteStop};

    // Tells libcurl to sign with SigV4 for this region and the s3 service.
    const std::string sigv4 = "aws:amz:" + settings_.region + ":s3";
    // The payload's digest is signed with the other headers (libcurl signs a header of this
    // name that the caller sets), so the store rejects a body changed on the way.
    const std::string shaHeader = "x-amz-content-sha256: " + request.payloadSha256;
    Slist list(curl_slist_append(nullptr, shaHeader.c_str()));
    if (request.method == "POST") {
        // Not a form: the store reads the body as XML (or nothing).
        list.reset(curl_slist_append(list.release(), "Content-Type: application/xml"));
    }

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only HTTP and HTTPS may be used by this handle.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, settings_.accessKey.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.secret.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    // Both the server's certificate and its host name are verified; caFile, when set, replaces the
    // default CA certificates.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
    // Within an upload each request gets what is left of the object's time; the abort of a
    // failed upload is not held to it.
    const bool timed = deadline_ && !request.despiteStop;
    // With no deadline, or for an abort, 0 is passed as the remaining time.
    SetTransferLimits(h, limits_, timed ? deadline_->RemainingMs(request.what) : 0, &stop,
                      errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Receiver::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderReader::Read);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &UploadBody::Read);
        curl_easy_setopt(h, CURLOPT_READDATA, request.body);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &UploadBody::Seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, request.body);
    }
    // PUT and POST declare the body's size up front; a POST without a body sets empty POSTFIELDS
    // so that libcurl sends an empty body.
    const auto size = static_cast<curl_off_t>(request.body ? request.body->size : 0);
    if (request.method == "PUT") {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
        if (!request.body) curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Stored before the early return, so `status`, `etag` and the length are filled even for a
    // failed transfer.
    answer.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.etag = headers.etag;
    answer.tooLarge = receiver.content->tooLarge;
    if (!headers.length.empty()) {
        answer.hasLength = true;
        answer.contentLength = std::strtoull(headers.length.c_str(), nullptr, 10);
    }
    // A body that outgrew its memory limit returns as it is, so callers see `tooLarge` rather than
    // a transfer error.
    if (answer.code == CURLE_OK || answer.tooLarge) return answer;
    // The causes are checked in order (stop request, deadline, unreadable file, unwritable
    // download), and each one throws instead of returning a retryable answer. Only other failures
    // reach `transferError`.
    if (!stop.despiteStop && env_.StopRequested())
        throw RunError(kErrPathFileAccess, request.what + ": stopped on request");
    if (timed && deadline_->Passed())
        throw RunError(kErrPathFileAccess, request.what + ": " + kTimeLimitReached);
    if (request.body && request.body->readFailed)
        throw RunError(kErrPathFileAccess, request.what + ": the file could not be read");
    if (receiver.content->writeFailed)
        throw RunError(kErrDiskFull, request.what + ": the download could not be written");
    answer.transferError = CurlFailure(answer.code, errorBuffer);
    return answer;
}

S3Store::Answer S3Store::Send(const Request& request,
                              const std::function<std::string(Answer&)>& check) {
    // There are attempts 1 to kS3Retries+1. Each retry first rewinds the body and clears the
    // memory buffer so that no bytes from the failed try remain. The check runs only on a 2xx
    // answer.
    for (int attempt = 1;; ++attempt) {
        if (request.body && !request.body->Rewind())
            throw RunError(kErrPathFileAccess, request.what + ": the file could not be read again");
        if (request.memory) request.memory->clear();
        Answer answer = Perform(request);
        answer.attempts = attempt;
        if (answer.Ok() && check) answer.problem = check(answer);
        if (answer.Ok() || !answer.Retryable() || attempt > kS3Retries) return answer;
        // Waits through the program's clock (tests skip them); a stop request ends the tries.
        SleepSeconds(static_cast<float>(1 << (attempt - 1)));
        if (!request.despiteStop && env_.StopRequested())
            throw RunError(kErrPathFileAccess, request.what + ": stopped on request");
    }
}

void S3Store::RefuseExisting(const std::string& key) {
    // Any object counts, including an empty one, because the optional is engaged whenever the HEAD
    // found the key.
    if (SizeOf(key))
        throw RunError(kErrPathFileAccess,
                       Where(key) + " already exists; objects are never overwritten");
}

// A HEAD after the upload compares the stored size with the expected one; a missing object throws
// with "nothing".
void S3Store::CheckStored(const std::string& key, const FileDigest& digest) {
    const std::optional<std::uintmax_t> stored = SizeOf(key);
    if (!stored || *stored != digest.size)
        throw RunError(kErrPathFileAccess,
                       Where(key) + ": the store holds " +
                           (stored ? std::to_string(*stored) + " bytes" : "nothing") + " of " +
                           std::to_string(digest.size));
}

void S3Store::PutWhole(const std::string& key, UploadBody& body, const FileDigest& digest) {
    // The signed payload digest is the file's expected SHA-256, so a store that checks it refuses
    // a body that differs.
    Request request{"PUT", UrlOf(key), "PUT " + Where(key), &body, digest.sha256};
    std::string sentSha;
    const Answer answer = Send(request, [&](Answer& a) -> std::string {
        // `Sent()` gives the SHA-256 and MD5 of the bytes actually read out during this attempt.
        const auto [sha, md5] = body.Sent();
        sentSha = sha;
        // The store's ETag of a whole object is the MD5 of what it stored.
        if (BareEtag(a.etag) != md5) return "the store's ETag " + a.etag + " is not the MD5 sent";
        return {};
    });
    if (!answer.Ok()) throw RunError(kErrPathFileAccess, request.what + ": " + answer.Failure());
    // What went out must be what was signed: a file that changed while it was read is no copy
    // of the backup.
    if (body.sent != digest.size || sentSha != digest.sha256) {
        // A store that does not check the signed digest took them: they go again.
        try {
            Remove(key);
        } catch (const std::exception&) {
        }
        throw RunError(kErrPathFileAccess,
                       request.what + ": the bytes sent differ from the file's digest");
    }
    CheckStored(key, digest);
}

std::string S3Store::Abort(const std::string& key, const std::string& uploadId) {
    // Aborting drops the parts already stored under this upload id.
    Request request{"DELETE", UrlOf(key, "uploadId=" + QueryValue(uploadId)),
                    "abort of " + Where(key)};
    // Lets the abort run after a stop request, and it also frees the abort from the object's
    // deadline (see Perform's `timed`).
    request.despiteStop = true;
    try {
        const Answer answer = Send(request);
        // A 404 means the upload is already gone, which counts as aborted. The result is empty on
        // success, and the function never throws.
        if (answer.Ok() || answer.Is(404)) return {};
        return "the upload could not be aborted: " + answer.Failure();
    } catch (const std::exception& e) {
        return "the upload could not be aborted: " + ToRunError(e).Description();
    }
}

FileDigest S3Store::PutInParts(const std::string& key, const std::string& path,
                               const FileDigest& digest) {
    const std::string where = Where(key);
    std::string xml;
    // Starts the multipart upload; the store's XML answer carries the upload id that every later
    // request needs.
    Request start{"POST", UrlOf(key, "uploads="), "POST " + where + "?uploads"};
    start.memory = &xml;
    start.limit = kXmlAnswerLimit;
    const Answer started = Send(start);
    // No upload id exists yet, so a failure here is thrown without an abort.
    if (!started.Ok()) throw RunError(kErrPathFileAccess, start.what + ": " + started.Failure());
    const std::string uploadId = S3XmlValue(xml, "InitiateMultipartUploadResult", "UploadId");
    if (uploadId.empty())
        throw RunError(kErrPathFileAccess, start.what + ": the store gave no upload id");
    FileDigest sent;
    try {
        FilePartReader parts(path, settings_.partSize);
        std::vector<std::string> partMd5;
        // With a 16 MiB part size, a 40 MiB file goes as parts of 16, 16 and 8 MiB, and the short
        // last part ends the loop. A 32 MiB file goes as 16 and 16, and the empty third read ends
        // it.
        for (int number = 1;; ++number) {
            const FilePart part = parts.Next();
            if (part.bytes->empty() && number > 1) break;
            UploadBody body;
            body.bytes = part.bytes;
            body.size = part.bytes->size();
            // The part's SHA-256 and MD5 come from the reader, so the body does not hash what it
            // sends.
            body.hashSent = false;
            const std::string n = std::to_string(number);
            Request put{"PUT", UrlOf(key, "partNumber=" + n + "&uploadId=" + QueryValue(uploadId)),
                        "PUT " + where + " part " + n, &body, part.sha256};
            const Answer answer = Send(put, [&](Answer& a) -> std::string {
                // The store's ETag of a part is the MD5 of the part it stored.
                if (BareEtag(a.etag) != part.md5)
                    return "the store's ETag " + a.etag + " is not the part's MD5";
                return {};
            });
            if (!answer.Ok())
                throw RunError(kErrPathFileAccess, put.what + ": " + answer.Failure());
            partMd5.push_back(part.md5);
            if (part.bytes->size() < settings_.partSize) break;
        }
        // Size and SHA-256 cover the whole file as read in parts. An empty expected SHA-256 leaves
        // only the size to compare.
        sent = {parts.Total(), parts.WholeSha256()};
        if (sent.size != digest.size || (!digest.sha256.empty() && sent.sha256 != digest.sha256))
            throw RunError(kErrPathFileAccess,
                           "PUT " + where + ": the bytes sent differ from the file's digest");

        // Lists each part number with its MD5 as the quoted ETag, in the order the parts were
        // sent.
        std::string list = "<CompleteMultipartUpload>";
        for (size_t i = 0; i < partMd5.size(); ++i)
            list += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>\"" +
                    partMd5[i] + "\"</ETag></Part>";
        list += "</CompleteMultipartUpload>";
        UploadBody body;
        body.bytes = &list;
        body.size = list.size();
        std::string result;
        Request complete{"POST", UrlOf(key, "uploadId=" + QueryValue(uploadId)),
                         "POST " + where + " (complete)", &body, Sha256Bytes(list)};
        complete.memory = &result;
        complete.limit = kXmlAnswerLimit;
        const std::string wholeMd5Hex = parts.WholeMd5();
        const std::string expected = MultipartEtag(partMd5);
        // The check runs only on a 2xx answer, and a problem it returns makes Send retry the
        // completion.
        const Answer done = Send(complete, [&](Answer&) -> std::string {
            // A 200 can still carry an error.
            if (const std::string error = S3ErrorText(result); !error.empty()) return error;
            const std::string etag =
                BareEtag(S3XmlValue(result, "CompleteMultipartUploadResult", "ETag"));
            // S3 gives the multipart form; a store that joins the parts into one object may give
            // the whole object's MD5.
            if (etag != expected && etag != wholeMd5Hex)
                return "the store's ETag \"" + etag + "\" is not " + expected;
            return {};
        });
        // Only a failed check removes the object. A failed request leaves the removal to the abort
        // below.
        if (!done.Ok()) {
            if (!done.problem.empty()) {
                // The object may stand, joined from what the store holds: it is no copy.
                try {
                    Remove(key);
                } catch (const std::exception&) {
                }
            }
            throw RunError(kErrPathFileAccess, complete.what + ": " + done.Failure());
        }
    } catch (const std::exception& e) {
        const RunError error = ToRunError(e);
        const std::string aborted = Abort(key, uploadId);
        if (aborted.empty()) throw error;
        throw RunError(error.Number(), error.Description() + "; " + aborted);
    }
    CheckStored(key, sent);
    return sent;
}

FileDigest S3Store::PutFile(const std::string& key, const std::string& path,
                            const FileDigest& digest, bool replace) {
    // The scope sets deadline_ for this object, covering the existence check and every part and
    // retry, and it ends with the call.
    const DeadlineScope timed(deadline_, limits_.objectTimeLimitMs);
    if (!replace) RefuseExisting(key);
    // Only sizes above one part go in parts, so a file of exactly 16 MiB goes as one PUT.
    if (digest.size > settings_.partSize) return PutInParts(key, path, digest);
    // One request: its payload's digest is signed before it is sent.
    const FileDigest known = digest.sha256.empty() ? DigestOf(path) : digest;
    FilePtr file(platform::OpenCFile(path, "rb"));
    if (!file) throw RunErrorFromErrno(errno, "read " + path);
    UploadBody body;
    body.file = file.get();
    body.size = known.size;
    PutWhole(key, body, known);
    return known;
}

void S3Store::PutBytes(const std::string& key, const std::string& bytes, bool replace) {
    const DeadlineScope timed(deadline_, limits_.objectTimeLimitMs);
    if (!replace) RefuseExisting(key);
    UploadBody body;
    body.bytes = &bytes;
    body.size = bytes.size();
    // The digest is computed from the bytes in memory, so PutWhole's checks compare against what
    // is sent.
    PutWhole(key, body, FileDigest{bytes.size(), Sha256Bytes(bytes)});
}

std::optional<std::uintmax_t> S3Store::SizeOf(const std::string& key) {
    Request head{"HEAD", UrlOf(key), "HEAD " + Where(key)};
    Answer answer = Send(head);
    // A 404 is the only answer that means the key is absent.
    if (answer.Is(404)) return std::nullopt;
    if (!answer.Ok()) {
        if (answer.code == CURLE_OK) {
            // An answer to HEAD has no body, so not the store's reason: the same question as a
            // GET gets it (a GET that would bring content is cut off at once).
            std::string none;
            Request get{"GET", head.url, head.what};
            get.memory = &none;
            const Answer why = Perform(get);
            // The GET's answer replaces the HEAD's only when it is an HTTP error, since only then
            // does it carry the store's reason.
            if (why.code == CURLE_OK && !why.Ok()) answer = why;
        }
        throw RunError(kErrPathFileAccess, head.what + ": " + answer.Failure());
    }
    if (!answer.hasLength)
        throw RunError(kErrPathFileAccess, head.what + ": no size in the answer");
    // This is the HEAD's Content-Length, i.e. the stored object's size.
    return answer.contentLength;
}

bool S3Store::DownloadTo(const std::string& key, DownloadSink& sink) {
    Request get{"GET", UrlOf(key), "GET " + Where(key)};
    get.download = &sink;
    // The request runs once through Perform, without retries, because Send would not reset the
    // sink between tries.
    const Answer answer = Perform(get);
    if (answer.Is(404)) return false;
    if (!answer.Ok()) throw RunError(kErrPathFileAccess, get.what + ": " + answer.Failure());
    return true;
}

std::optional<std::string> S3Store::GetBytes(const std::string& key, std::size_t limit) {
    std::string bytes;
    Request get{"GET", UrlOf(key), "GET " + Where(key)};
    get.memory = &bytes;
    get.limit = limit;
    const Answer answer = Send(get);
    if (answer.Is(404)) return std::nullopt;
    // An object larger than `limit` throws instead of returning a partial body.
    if (answer.tooLarge) throw RunError(kErrPathFileAccess, get.what + ": larger than expected");
    if (!answer.Ok()) throw RunError(kErrPathFileAccess, get.what + ": " + answer.Failure());
    return bytes;
}

void S3Store::Remove(const std::string& key) {
    Request request{"DELETE", UrlOf(key), "DELETE " + Where(key)};
    const Answer answer = Send(request);
    // A 404 counts as removed, so removing a missing key succeeds.
    if (!answer.Ok() && !answer.Is(404))
        throw RunError(kErrPathFileAccess, request.what + ": " + answer.Failure());
}

void S3Store::ListLevel(const std::string& folder, std::vector<std::string>* folders,
                        std::vector<StoredObject>* objects) {
    // The prefix ends in '/', so folder "h/d" lists only keys under "h/d/" and not under "h/dx/".
    const std::string prefix = folder + "/";
    std::string token;
    for (;;) {
        // The query in canonical order: names sorted, values encoded.
        std::string query =
            token.empty() ? std::string() : "continuation-token=" + QueryValue(token) + "&";
        // The parameters appear in sorted order (continuation-token, delimiter, list-type,
        // prefix), and the delimiter is "/" encoded, so only one level is listed.
        query += "delimiter=%2F&list-type=2&prefix=" + QueryValue(prefix);
        std::string xml;
        Request list{"GET", BucketUrl(query), "list s3://" + target_.bucket + "/" + prefix};
        list.memory = &xml;
        list.limit = 16 * kXmlAnswerLimit;
        const Answer answer = Send(list);
        if (!answer.Ok()) throw RunError(kErrPathFileAccess, list.what + ": " + answer.Failure());
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size()))
            throw RunError(kErrPathFileAccess, list.what + ": the answer is not XML");
        const pugi::xml_node result = doc.child("ListBucketResult");
        if (!result) throw RunError(kErrPathFileAccess, list.what + ": not a listing");
        for (pugi::xml_node p : result.children("CommonPrefixes")) {
            // Strips the listed prefix and the trailing '/', so "h/d/x/" under "h/d/" becomes "x".
            std::string name = std::string(p.child_value("Prefix")).substr(prefix.size());
            if (!name.empty() && name.back() == '/') name.pop_back();
            if (folders && !name.empty()) folders->push_back(name);
        }
        for (pugi::xml_node c : result.children("Contents")) {
            const std::string key = c.child_value("Key");
            // A key equal to the prefix itself is skipped; every other key is listed relative to
            // the prefix with its size.
            if (objects && key.size() > prefix.size())
                objects->push_back(
                    {key.substr(prefix.size()), std::strtoull(c.child_value("Size"), nullptr, 10)});
        }
        token = result.child_value("NextContinuationToken");
        // A page without IsTruncated "true", or one that gives no continuation token, is the last.
        if (std::string(result.child_value("IsTruncated")) != "true" || token.empty()) break;
    }
    // Both lists are sorted by name after all pages are joined.
    if (folders) std::sort(folders->begin(), folders->end());
    if (objects)
        std::sort(objects->begin(), objects->end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
}

std::vector<std::string> S3Store::SubFolders(const std::string& folder) {
    std::vector<std::string> folders;
    ListLevel(folder, &folders, nullptr);
    return folders;
}

std::vector<StoredObject> S3Store::ObjectsIn(const std::string& folder) {
    std::vector<StoredObject> objects;
    ListLevel(folder, nullptr, &objects);
    return objects;
}

}  // namespace vorlund
