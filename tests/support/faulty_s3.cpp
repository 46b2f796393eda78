#include "support/faulty_s3.h"

#include <openssl/evp.h>
#include <sys/socket.h>

#include <cctype>
#include <mutex>

#include "util/hex_text.h"
#include "util/sha256.h"

namespace vorlund::test {

namespace {
std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// The value of `name` in a query string ("a=1&b=2"); `present` tells whether it is there.
std::string QueryParam(const std::string& query, const std::string& name, bool* present = nullptr) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            if (present) *present = true;
            return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        }
        start = end + 1;
    }
    if (present) *present = false;
    return {};
}

std::string Answer(int status, const std::string& body, const std::string& extraHeaders = {},
                   const std::string& length = {}) {
    const char* reason = status == 200   ? "OK"
                         : status == 204 ? "No Content"
                         : status == 404 ? "Not Found"
                         : status == 503 ? "Service Unavailable"
                                         : "Internal Server Error";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Length: " + (length.empty() ? std::to_string(body.size()) : length) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

std::string ErrorXml(const std::string& code) {
    return "<?xml version=\"1.0\"?><Error><Code>" + code +
           "</Code><Message>scripted</Message></Error>";
}
}  // namespace

void FaultyS3Endpoint::Script(int part, std::vector<Fault> faults) {
    std::lock_guard lock(mutex_);
    script_[part] = std::move(faults);
}

void FaultyS3Endpoint::OnHang(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    onHang_ = std::move(call);
}

int FaultyS3Endpoint::Attempts(int part) const {
    std::lock_guard lock(mutex_);
    const auto it = attempts_.find(part);
    return it == attempts_.end() ? 0 : it->second;
}

std::string FaultyS3Endpoint::Object(const std::string& key, bool* exists) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(key);
    if (exists) *exists = it != objects_.end();
    return it == objects_.end() ? std::string() : it->second;
}

bool FaultyS3Endpoint::UploadOpen() const {
    std::lock_guard lock(mutex_);
    return uploadOpen_;
}

int FaultyS3Endpoint::Aborts() const {
    std::lock_guard lock(mutex_);
    return aborts_;
}

int FaultyS3Endpoint::DigestMismatches() const {
    std::lock_guard lock(mutex_);
    return digestMismatches_;
}

void FaultyS3Endpoint::Serve(int fd) {
    std::string pending, line;
    if (!ReadLine(fd, pending, line)) return;
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    const std::string method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::map<std::string, std::string> headers;
    while (ReadLine(fd, pending, line) && !line.empty()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        headers[Lower(line.substr(0, colon))] = line.substr(v);
    }
    const size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    // "/bucket/key" → "key"
    const size_t keyStart = path.find('/', 1);
    const std::string key =
        keyStart == std::string::npos ? std::string() : path.substr(keyStart + 1);
    bool isPart = false, isUploads = false, hasUploadId = false;
    const std::string partNumber = QueryParam(query, "partNumber", &isPart);
    QueryParam(query, "uploads", &isUploads);
    QueryParam(query, "uploadId", &hasUploadId);

    int scripted = -1;
    if (method == "PUT") scripted = isPart ? std::stoi(partNumber) : 0;
    Fault fault = Fault::Ok;
    if (scripted >= 0) {
        std::lock_guard lock(mutex_);
        const int attempt = attempts_[scripted]++;
        const auto& faults = script_[scripted];
        if (attempt < static_cast<int>(faults.size())) fault = faults[attempt];
    }
    if (fault == Fault::Hang) {
        // Never read further, never answered.
        std::function<void()> held;
        {
            std::lock_guard lock(mutex_);
            held = onHang_;
        }
        if (held) held();
        return;
    }

    const size_t length =
        headers.count("content-length") ? std::stoull(headers["content-length"]) : 0;
    if (Lower(headers["expect"]) == "100-continue") SendText(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    std::string body;
    if (fault == Fault::Reset) {
        ReadBytes(fd, pending, length / 2, body);
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    if (!ReadBytes(fd, pending, length, body)) return;
    {
        std::lock_guard lock(mutex_);
        if (headers["x-amz-content-sha256"] != Sha256Bytes(body)) ++digestMismatches_;
    }
    if (fault == Fault::Status500 || fault == Fault::Status503) {
        const bool unavailable = fault == Fault::Status503;
        SendText(fd, Answer(unavailable ? 503 : 500,
                            ErrorXml(unavailable ? "SlowDown" : "InternalError")));
        return;
    }

    std::lock_guard lock(mutex_);
    if (method == "POST" && isUploads) {
        uploadOpen_ = true;
        parts_.clear();
        SendText(fd,
                 Answer(200, "<?xml version=\"1.0\"?><InitiateMultipartUploadResult><Key>" + key +
                                 "</Key><UploadId>upload/1+x</UploadId>"
                                 "</InitiateMultipartUploadResult>"));
    } else if (method == "PUT") {
        const std::string md5 = Md5Hex(body);
        const std::string etag = fault == Fault::WrongEtag ? Md5Hex(body + "x") : md5;
        if (isPart)
            parts_[std::stoi(partNumber)] = body;
        else
            objects_[key] = body;
        SendText(fd, Answer(200, "", "ETag: \"" + etag + "\"\r\n"));
    } else if (method == "POST" && hasUploadId) {
        std::string object, digests;
        for (const auto& [number, bytes] : parts_) {
            object += bytes;
            std::string raw = FromHex(Md5Hex(bytes)).value_or(std::string());
            digests += raw;
        }
        objects_[key] = object;
        uploadOpen_ = false;
        SendText(fd, Answer(200, "<?xml version=\"1.0\"?><CompleteMultipartUploadResult><Key>" +
                                     key + "</Key><ETag>\"" + Md5Hex(digests) + "-" +
                                     std::to_string(parts_.size()) +
                                     "\"</ETag></CompleteMultipartUploadResult>"));
    } else if (method == "DELETE" && hasUploadId) {
        ++aborts_;
        uploadOpen_ = false;
        parts_.clear();
        SendText(fd, Answer(204, ""));
    } else if (method == "DELETE") {
        objects_.erase(key);
        SendText(fd, Answer(204, ""));
    } else if (method == "HEAD" || method == "GET") {
        const auto it = objects_.find(key);
        if (it == objects_.end()) {
            SendText(fd, Answer(404, method == "GET" ? ErrorXml("NoSuchKey") : ""));
        } else if (method == "HEAD") {
            SendText(fd, Answer(200, "", "", std::to_string(it->second.size())));
        } else {
            SendText(fd, Answer(200, it->second));
        }
    } else {
        SendText(fd, Answer(500, ErrorXml("NotImplemented")));
    }
}

}  // namespace vorlund::test
