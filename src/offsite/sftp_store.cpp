/*
 * Carries out the ObjectStore operations over SFTP through libcurl, with a fresh easy handle for
 * each request. Connect sets the options every request shares. Perform runs one transfer described
 * by a Transfer (an upload, a name listing, a stat or a download) and turns a failure into a
 * RunError that gives its cause. Commands runs quote commands such as rename and rm. Put uploads
 * to key + ".part", checks the bytes sent against the expected digest and the server's stat
 * against the expected size, then renames the part; any failure removes the part. The deadline_
 * that Put sets bounds every Perform while Put runs.
 */
#include "offsite/sftp_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "backup/promote.h"
#include "offsite/curl_easy.h"
#include "offsite/s3_store.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {

namespace {
// The temporary name an upload has until its size is checked.
std::string PartName(const std::string& key) { return key + ".part"; }

// libcurl asks about every host key: only a key that the known-hosts file holds for this host
// passes. An unknown or changed key is refused (never added to the file) and said why.
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* user) {
    // user is the refusal string that Connect passes as CURLOPT_SSH_KEYDATA; the text written here
    // replaces libcurl's own message in Perform and Commands.
    auto* refusal = static_cast<std::string*>(user);
    // Any other match, a mismatch or a key the file lacks, is rejected below.
    if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
    *refusal = match == CURLKHMATCH_MISMATCH
                   ? "the server's host key differs from the one in SftpKnownHosts (changed host "
                     "key): refused"
                   : "the server's host key is not in SftpKnownHosts (unknown host): refused";
    return CURLKHSTAT_REJECT;
}

}  // namespace

// Example: a"b\c becomes "a\"b\\c"; each quote and backslash gets one backslash before it.
std::string SftpQuotedPath(const std::string& path) {
    std::string out = "\"";
    for (char ch : path) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

// What one Perform call does: an upload when body is set, otherwise a name listing, a stat or a
// download into sink, in that order of precedence.
struct SftpStore::Transfer {
    std::string key;
    std::string what;  // for messages
    UploadBody* body = nullptr;
    // A stat: no body is fetched, only the size into size and hasSize.
    bool statOnly = false;
    bool namesOnly = false;  // a folder's listing: one name a line
    DownloadSink sink{};
    std::uintmax_t size = 0;  // of the file, after a stat
    // False when the server gave no size; SizeOf then throws.
    bool hasSize = false;
};

SftpStore::SftpStore(platform::Env& env, OffsiteTarget target, std::string keyFile,
                     std::string knownHosts, TransferLimits limits)
    : ObjectStore(env),
      target_(std::move(target)),
      keyFile_(std::move(keyFile)),
      knownHosts_(std::move(knownHosts)),
      limits_(limits) {}

// Only for messages: the user is shown here, while the request URL leaves it out and passes it as
// CURLOPT_USERNAME.
std::string SftpStore::Where(const std::string& key) const {
    return "sftp://" + target_.user + "@" + target_.host + ":" + std::to_string(target_.port) +
           "/" + key;
}

void SftpStore::Connect(CURL* h, const std::string& key, std::string& refusal, StopCheck& stop,
                        long timeoutMs, char* errorBuffer) const {
    // The key's path is absolute on the server; its bytes are percent-encoded in the URL.
    const std::string url =
        "sftp://" + target_.host + ":" + std::to_string(target_.port) + "/" + S3EncodedKey(key);
    // With an empty key, as Commands uses, the URL is the server's root "/".
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The handle may speak only SFTP.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "sftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, target_.user.c_str());
    // Public-key login only; no password is tried.
    curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile_.c_str());
    curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, knownHosts_.c_str());
    // The callback writes into refusal, so a refused host key is reported in its own words rather
    // than as libcurl's generic failure.
    curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, &CheckHostKey);
    curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &refusal);
    SetTransferLimits(h, limits_, timeoutMs, &stop, errorBuffer);
}

// A new handle for each request, so no option set for one transfer carries over to the next.
CURLcode SftpStore::Perform(Transfer& transfer, bool missingOk) {
    CurlGlobalInit();
    CurlHandle c(curl_easy_init());
    if (!c) throw RunError(kErrInvalidArgument, "curl_easy_init failed");
    CURL* h = c.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    StopCheck stop{env_, false};
    std::string refusal;
    // Without an active deadline, that is outside Put, the timeout is 0 and the request is not
    // time-bounded.
    Connect(h, transfer.key, refusal, stop, deadline_ ? deadline_->RemainingMs(transfer.what) : 0,
            errorBuffer);
    // Downloads and listings land in transfer.sink; once the sink refuses bytes, Write returns 0,
    // which ends the transfer.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &DownloadSink::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer.sink);
    if (transfer.body) {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &UploadBody::Read);
        curl_easy_setopt(h, CURLOPT_READDATA, transfer.body);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.body->size));
        // Folders missing from the path are created, owner-only like the file itself.
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        curl_easy_setopt(h, CURLOPT_NEW_FILE_PERMS, 0600L);
        curl_easy_setopt(h, CURLOPT_NEW_DIRECTORY_PERMS, 0700L);
    } else if (transfer.namesOnly) {
        curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    } else if (transfer.statOnly) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK && transfer.statOnly) {
        // A stat reports the size as the content length; -1 means none was given, which leaves
        // hasSize false and size 0.
        curl_off_t size = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        transfer.hasSize = size >= 0;
        transfer.size = static_cast<std::uintmax_t>(size < 0 ? 0 : size);
    }
    // A missing file is an answer, not an error, for callers that pass missingOk; they compare the
    // return value with CURLE_REMOTE_FILE_NOT_FOUND.
    if (code == CURLE_OK || (missingOk && code == CURLE_REMOTE_FILE_NOT_FOUND)) return code;
    // Causes are checked from the most specific: a download over its limit, a stop request, the
    // deadline, an unreadable source. Only then comes libcurl's code or the host-key refusal.
    if (transfer.sink.tooLarge)
        throw RunError(kErrPathFileAccess, transfer.what + ": larger than expected");
    if (env_.StopRequested())
        throw RunError(kErrPathFileAccess, transfer.what + ": stopped on request");
    if (deadline_ && deadline_->Passed())
        throw RunError(kErrPathFileAccess, transfer.what + ": " + kTimeLimitReached);
    if (transfer.body && transfer.body->readFailed)
        throw RunError(kErrPathFileAccess, transfer.what + ": the file could not be read");
    throw RunError(
        kErrPathFileAccess,
        transfer.what + ": " + (refusal.empty() ? CurlFailure(code, errorBuffer) : refusal));
}

// The commands run as CURLOPT_QUOTE on a request without a body, so the server runs them in order
// and nothing is transferred; a command prefixed with '*' may fail without failing the request.
void SftpStore::Commands(const std::vector<std::string>& commands, const std::string& what) {
    CurlGlobalInit();
    CurlHandle c(curl_easy_init());
    if (!c) throw RunError(kErrInvalidArgument, "curl_easy_init failed");
    CURL* h = c.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    StopCheck stop{env_, true};  // a clean-up runs after a stop request too
    std::string refusal;
    Slist list;
    // Each append hands the list back to the Slist, which keeps ownership of the growing list.
    for (const std::string& command : commands)
        list.reset(curl_slist_append(list.release(), command.c_str()));
    // No deadline here: the commands are bounded only by the shared transfer limits.
    Connect(h, "", refusal, stop, 0, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, list.get());
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        throw RunError(kErrPathFileAccess,
                       what + ": " + (refusal.empty() ? CurlFailure(code, errorBuffer) : refusal));
}

// A missing key gives nullopt; a present file whose size the server does not report is an error,
// not an unknown size.
std::optional<std::uintmax_t> SftpStore::SizeOf(const std::string& key) {
    Transfer stat{key, "stat " + Where(key)};
    stat.statOnly = true;
    if (Perform(stat, /*missingOk=*/true) == CURLE_REMOTE_FILE_NOT_FOUND) return std::nullopt;
    if (!stat.hasSize) throw RunError(kErrPathFileAccess, stat.what + ": no size in the answer");
    return stat.size;
}

FileDigest SftpStore::Put(const std::string& key, UploadBody& body, const FileDigest& digest,
                          bool replace) {
    // deadline_ holds the object's time limit until Put returns, for every request below, the
    // existence check included.
    const DeadlineScope timed(deadline_, limits_.objectTimeLimitMs);
    // Without replace, an existing key is refused before anything is sent.
    if (!replace && SizeOf(key))
        throw RunError(kErrPathFileAccess,
                       Where(key) + " already exists; copies are never overwritten");
    const std::string part = PartName(key);
    // Keys are relative, but quote commands need absolute server paths, so root is put in front:
    // key a/b becomes "/a/b".
    const std::string root = "/";
    FileDigest sent;
    try {
        Transfer upload{part, "upload " + Where(part), &body};
        Perform(upload);
        // The byte count and the SHA-256 of what libcurl actually read from the body.
        sent = {body.sent, body.Sent().first};
        // The size is always compared; the SHA-256 only when the caller gave one.
        if (sent.size != digest.size || (!digest.sha256.empty() && sent.sha256 != digest.sha256))
            throw RunError(kErrPathFileAccess,
                           upload.what + ": the bytes sent differ from the file's digest");
        // A second check, on the server's side: the stored part must be exactly digest.size bytes,
        // so 1000 sent but 900 stored fails here.
        const std::optional<std::uintmax_t> stored = SizeOf(part);
        if (!stored || *stored != digest.size)
            throw RunError(kErrPathFileAccess,
                           Where(part) + ": the server holds " +
                               (stored ? std::to_string(*stored) + " bytes" : "nothing") + " of " +
                               std::to_string(digest.size));
        std::vector<std::string> commands;
        // Only a replaced manifest loses its old version first ('*': no error when there is
        // none); a copy never does.
        if (replace) commands.push_back("*rm " + SftpQuotedPath(root + key));
        // The final name appears only after both checks pass.
        commands.push_back("rename " + SftpQuotedPath(root + part) + " " +
                           SftpQuotedPath(root + key));
        Commands(commands, "rename to " + Where(key));
    } catch (...) {
        // Any failure, a stop request or a passed deadline included, removes the part; '*'
        // tolerates a part that is not there.
        try {
            Commands({"*rm " + SftpQuotedPath(root + part)}, "remove " + Where(part));
        } catch (const std::exception&) {
        }
        // A failed clean-up is swallowed, so the original error is the one thrown.
        throw;
    }
    return sent;
}

FileDigest SftpStore::PutFile(const std::string& key, const std::string& path,
                              const FileDigest& digest, bool replace) {
    // The file stays open for the whole upload and is closed by FilePtr when PutFile returns or
    // throws.
    FilePtr file(platform::OpenCFile(path, "rb"));
    if (!file) throw RunErrorFromErrno(errno, "read " + path);
    UploadBody body;
    body.file = file.get();
    // This is the expected size, not the file's own, so a file that grew or shrank fails Put's
    // checks.
    body.size = digest.size;
    return Put(key, body, digest, replace);
}

void SftpStore::PutBytes(const std::string& key, const std::string& bytes, bool replace) {
    UploadBody body;
    body.bytes = &bytes;
    body.size = bytes.size();
    // The digest is computed here from the bytes, so Put's check compares them with what libcurl
    // read.
    Put(key, body, FileDigest{bytes.size(), Sha256Bytes(bytes)}, replace);
}

bool SftpStore::DownloadTo(const std::string& key, DownloadSink& sink) {
    Transfer get{key, "download " + Where(key)};
    // The caller's sink goes in by copy and is copied back, with its counters and flags, only when
    // Perform returns.
    get.sink = sink;
    const bool there = Perform(get, /*missingOk=*/true) == CURLE_OK;
    sink = get.sink;
    return there;
}

std::optional<std::string> SftpStore::GetBytes(const std::string& key, std::size_t limit) {
    std::string bytes;
    Transfer get{key, "download " + Where(key)};
    get.sink.memory = &bytes;
    get.sink.limit = limit;
    // A body over limit makes Perform throw "larger than expected"; it is never cut short.
    if (Perform(get, /*missingOk=*/true) == CURLE_REMOTE_FILE_NOT_FOUND) return std::nullopt;
    return bytes;
}

void SftpStore::Remove(const std::string& key) {
    // A missing key is no error; a present one is removed with a plain rm, and a failure of that
    // rm throws.
    if (!SizeOf(key)) return;
    Commands({"rm " + SftpQuotedPath("/" + key)}, "remove " + Where(key));
}

std::vector<std::string> SftpStore::Names(const std::string& folder) {
    std::string text;
    // The trailing '/' makes libcurl list the folder instead of fetching a file.
    Transfer list{folder + "/", "list " + Where(folder + "/")};
    list.namesOnly = true;
    list.sink.memory = &text;
    // At most 16 MiB of names; a longer listing throws.
    list.sink.limit = 16u * 1024u * 1024u;
    if (Perform(list, /*missingOk=*/true) == CURLE_REMOTE_FILE_NOT_FOUND) return {};
    std::vector<std::string> names;
    size_t start = 0;
    // Splits on '\n', strips a trailing '\r' and drops "." and ".."; for example ".\r\nb\r\na"
    // gives a, b after sorting.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty() && name != "." && name != "..") names.push_back(name);
        start = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every name the folder holds, files and folders alike.
std::vector<std::string> SftpStore::SubFolders(const std::string& folder) { return Names(folder); }

std::vector<StoredObject> SftpStore::ObjectsIn(const std::string& folder) {
    std::vector<StoredObject> objects;
    // One stat request per name; a name whose stat finds nothing is left out.
    for (const std::string& name : Names(folder)) {
        // An upload not yet renamed is no copy.
        if (name.ends_with(".part")) continue;
        if (const auto size = SizeOf(folder + "/" + name)) objects.push_back({name, *size});
    }
    return objects;
}

void SftpStore::RemoveFolder(const std::string& folder) {
    // A plain rmdir: if the server refuses it, the failure throws.
    Commands({"rmdir " + SftpQuotedPath("/" + folder)}, "remove " + Where(folder));
}

}  // namespace vorlund
