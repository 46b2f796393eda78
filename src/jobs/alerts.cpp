/*
 * Delivers alerts about backup runs by webhook POST and by SMTP mail through libcurl; a build
 * without libcurl reports every delivery as not sent. LoadAlertSettings fills an AlertSettings
 * from section "Param", taking the SMTP password either scrambled from the settings or from an
 * owner-only file. An Alerter holds those settings together with the job context. Its On... hooks
 * decide which outcomes deserve an alert, build an AlertEvent stamped with the host and the
 * context clock, and pass it to Send, which tries the webhook and then the mail. A delivery
 * returns an optional RunError rather than throwing, and Send writes each failure to the error log
 * and the run log.
 */
#include "jobs/alerts.h"

#if VORLUND_WITH_CURL
#include <curl/curl.h>
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "entry/secret_setting.h"
#if VORLUND_WITH_CURL
#include "offsite/curl_easy.h"
#endif
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "util/json_text.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {

#if VORLUND_WITH_CURL
namespace {

// libcurl's write callback. Returning the full byte count tells libcurl the reply was consumed, so
// the server's response body is dropped instead of going to standard output, which is libcurl's
// default.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// The message SendMail hands to ReadUpload. pos counts the bytes already given to libcurl, so each
// call continues where the last one stopped.
struct Upload {
    std::string text;
    size_t pos = 0;
};

// Copies at most size*count bytes, starting at pos. A return of 0 once pos reaches the end tells
// libcurl the message is complete. Example: a 1000-byte text read through a 640-byte buffer gives
// 640, then 360, then 0.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, up->text.size() - up->pos);
    std::copy_n(up->text.data() + up->pos, n, buffer);
    up->pos += n;
    return n;
}

// scheme://host[:port] of a URL, without user, path or query (which may hold a token).
std::string UrlOrigin(const std::string& url) {
    const size_t scheme = url.find("://");
    // Without "://" the host cannot be told apart from a path that may hold a token, so nothing of
    // the URL is shown.
    if (scheme == std::string::npos) return "?";
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    // When no '/', '?' or '#' follows the host, npos as the length takes the rest of the URL.
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    const size_t at = authority.rfind('@');
    // The part up to the last '@' is the user and password, so all of it is dropped.
    if (at != std::string::npos) authority = authority.substr(at + 1);
    return url.substr(0, scheme + 3) + authority;
}

// Options shared by the webhook and mail handles. The settings' time-out bounds both the
// connection and the whole transfer, and falls back to the default when it is not positive.
// NOSIGNAL keeps libcurl from using signals for its time-outs. The error buffer must outlive
// curl_easy_perform, which writes a failure's detail into it.
void Common(CURL* c, const AlertSettings& s, char* errorBuffer) {
    const long timeout = s.timeoutSeconds > 0 ? s.timeoutSeconds : kDefaultAlertTimeoutSeconds;
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardBody);
}

// A header value on one line: a name or reason with a line break cannot add headers.
std::string OneLine(const std::string& text) {
    // Each CR or LF becomes a space rather than being removed, so the words on either side stay
    // apart.
    std::string out = text;
    for (char& ch : out)
        if (ch == '\r' || ch == '\n') ch = ' ';
    return out;
}

// EVP_EncodeBlock writes 4 characters for every started 3 input bytes, plus a terminating NUL.
// Example: 7 bytes give 12 characters in 13 allocated. The resize to the returned length drops the
// NUL.
std::string Base64(const std::string& in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(in.data()),
                                       static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

// An address for MAIL FROM / RCPT TO: "<a@b>" as given, or the bare address in brackets.
std::string Bracketed(const std::string& address) {
    // Example: " a@b " gives "<a@b>", and "<a@b>" is kept as given. An empty address gives "<>".
    const std::string a = TrimText(OneLine(address));
    if (!a.empty() && a.front() == '<') return a;
    return "<" + a + ">";
}

// Checked against the host SendMail cuts from the server setting. "localhost" and any name
// starting "127." count as this computer.
bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string RfcDate() {
    // The mail server adds a Date when missing; the local time in a fixed form is enough here.
    const std::time_t now = std::time(nullptr);
    const std::tm tm = platform::LocalCalendarTime(now);
    char buf[64];
    // %z writes the numeric offset from UTC, for example +0800, as a mail Date header expects.
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tm);
    return buf;
}

}  // namespace
#endif

// The SMTP password is handled like any other scrambled secret. These three functions forward to
// the shared helpers, with the key fixed to "SmtpPassword" when storing.
std::string ScrambleSmtpPassword(const SettingsFile& settings, const std::string& clearUtf8) {
    return ScrambleSecret(settings, clearUtf8);
}

std::string UnscrambleSmtpPassword(const SettingsFile& settings, const std::string& hexDigits) {
    return UnscrambleSecret(settings, hexDigits);
}

bool StoreSmtpPassword(const SettingsFile& settings, const std::string& clearUtf8) {
    return StoreScrambledSecret(settings, "SmtpPassword", clearUtf8);
}

// An exception while reading is trapped quietly, and the caller gets the fields filled before it.
// For example, a refused password file leaves smtpPassword empty while the other fields are
// already set.
AlertSettings LoadAlertSettings(const SettingsFile& settings) {
    AlertSettings s;
    TrapErrors("Alerts_LoadSettings", ErrorReport::Quiet, [&] {
        auto read = [&](const char* key) { return TrimText(settings.Read("Param", key)); };
        s.host = settings.Env().ComputerName();
        s.webhook = read("AlertWebhook");
        s.smtpServer = read("SmtpServer");
        // atoi gives 0 for an empty or non-numeric port, and SendMail then uses the scheme's own
        // port.
        s.smtpPort = std::atoi(read("SmtpPort").c_str());
        s.smtpFrom = read("SmtpFrom");
        s.smtpTo = SplitTrimmed(read("SmtpTo"), ';');
        s.smtpUser = read("SmtpUser");
        const int timeout = std::atoi(read("AlertTimeout").c_str());
        // Example: "abc" reads as 0 and "-5" as -5; both fall back to the default of 20 seconds.
        s.timeoutSeconds = timeout > 0 ? timeout : kDefaultAlertTimeoutSeconds;
        // The value is trimmed and upper-cased, so only "y" or "Y" turns the summary on.
        s.summary = UpperText(read("AlertSummary")) == "Y";

        // A stored scrambled password wins. The file is consulted only when "SmtpPassword" is
        // empty, and the return below leaves only the lambda.
        const std::string scrambled = read("SmtpPassword");
        if (!scrambled.empty()) {
            s.smtpPassword = UnscrambleSmtpPassword(settings, scrambled);
            return;
        }
        const std::string file = read("SmtpPasswordFile");
        if (file.empty()) return;
        // A file that others may read throws here. TrapErrors logs the error, and the settings
        // come back without a password.
        s.smtpPassword = ReadOwnerOnlySecretFile(settings.Env(), file, "SmtpPasswordFile");
    });
    return s;
}

std::string AlertJson(const AlertEvent& e) {
    return JsonLine({{"host", e.host},
                     {"type", e.type},
                     {"name", e.name},
                     {"result", e.result},
                     {"reason", e.reason},
                     {"time", e.time}});
}

namespace {
// Why an alert did not go out, as its error-log entry and run-log row give it.
RunError NotSent(const std::string& why) { return RunError(kErrInvalidArgument, why); }
}  // namespace

#if VORLUND_WITH_CURL
std::optional<RunError> PostWebhook(const AlertSettings& settings, const std::string& json) {
    // Each call uses a fresh easy handle, so no option from an earlier delivery carries over.
    CurlGlobalInit();
    CurlHandle c(curl_easy_init());
    if (!c) return NotSent("webhook: curl_easy_init failed");
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Common(c.get(), settings, errorBuffer);
    curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    // An empty "Expect:" header stops libcurl from sending Expect: 100-continue and waiting for
    // the server's reply before the body.
    raw = curl_slist_append(raw, "Expect:");
    // The header list is kept in headers until curl_easy_perform ends, because libcurl reads it
    // only then.
    Slist headers(raw);
    curl_easy_setopt(c.get(), CURLOPT_URL, settings.webhook.c_str());
    // Only http and https are allowed, so the webhook setting cannot make libcurl use another
    // scheme such as file.
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl does not copy POSTFIELDS, so json must stay alive through curl_easy_perform. It
    // does, because it is the caller's string.
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
    // FAILONERROR turns an HTTP status of 400 or above into a failed perform, so an endpoint that
    // rejects the POST is reported as not sent.
    curl_easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
    const CURLcode code = curl_easy_perform(c.get());
    if (code != CURLE_OK)
        return NotSent("webhook " + UrlOrigin(settings.webhook) + ": " +
                       CurlFailure(code, errorBuffer));
    return std::nullopt;
}

std::optional<RunError> SendMail(const AlertSettings& settings, const std::string& subject,
                                 const std::string& body) {
    CurlGlobalInit();
    CurlHandle c(curl_easy_init());
    if (!c) return NotSent("mail: curl_easy_init failed");
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Common(c.get(), settings, errorBuffer);

    std::string url = settings.smtpServer;
    std::string hostOnly = url;
    if (url.find("://") == std::string::npos) {
        url = "smtp://" + url;
    } else {
        hostOnly = url.substr(url.find("://") + 3);
    }
    hostOnly = hostOnly.substr(0, hostOnly.find_first_of(":/"));
    // A positive SmtpPort overrides any port in the URL. A port of 0 leaves the URL's port or the
    // scheme's default.
    if (settings.smtpPort > 0) curl_easy_setopt(c.get(), CURLOPT_PORT, long{settings.smtpPort});
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // STARTTLS whenever the server offers it; a password is only sent over TLS, except to a
    // relay on this computer.
    const bool credentials = !settings.smtpUser.empty();
    // Example: with a user set and server "mx", CURLUSESSL_ALL makes the transfer fail rather than
    // send the password in clear. With host "localhost", or with no user, TLS is only tried.
    curl_easy_setopt(
        c.get(), CURLOPT_USE_SSL,
        credentials && !IsLoopback(hostOnly) ? long{CURLUSESSL_ALL} : long{CURLUSESSL_TRY});
    if (credentials) {
        curl_easy_setopt(c.get(), CURLOPT_USERNAME, settings.smtpUser.c_str());
        curl_easy_setopt(c.get(), CURLOPT_PASSWORD, settings.smtpPassword.c_str());
    }
    // The same bracketed address serves as the MAIL FROM envelope sender and as the From header.
    const std::string from = Bracketed(settings.smtpFrom);
    curl_easy_setopt(c.get(), CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* raw = nullptr;
    std::string toHeader;
    // Each recipient goes both into the RCPT TO list and into the To header, separated by ", ".
    for (const auto& to : settings.smtpTo) {
        raw = curl_slist_append(raw, Bracketed(to).c_str());
        toHeader += (toHeader.empty() ? "" : ", ") + Bracketed(to);
    }
    Slist rcpt(raw);
    curl_easy_setopt(c.get(), CURLOPT_MAIL_RCPT, rcpt.get());

    Upload up;
    // The subject is sent as a MIME encoded word, the base64 of its UTF-8 text. Non-ASCII subjects
    // survive, and the subject can add no header line.
    up.text = "Date: " + RfcDate() + "\r\nFrom: " + from + "\r\nTo: " + toHeader +
              "\r\nSubject: =?UTF-8?B?" + Base64(OneLine(subject)) +
              "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // Lines end in CR LF on the wire; libcurl doubles a leading dot.
    up.text += ToCrLf(body) + "\r\n";
    // UPLOAD together with the read callback streams up.text as the mail's DATA. up lives on this
    // stack frame until curl_easy_perform returns.
    curl_easy_setopt(c.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c.get(), CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c.get(), CURLOPT_READDATA, &up);
    const CURLcode code = curl_easy_perform(c.get());
    if (code != CURLE_OK)
        return NotSent("mail " + UrlOrigin(url) + ": " + CurlFailure(code, errorBuffer));
    return std::nullopt;
}

#else
// A build without libcurl sends nothing: each alert is logged as not sent, with this reason.
namespace {
constexpr const char* kNoCurl = "alerts need libcurl, which this build of the program lacks";
}  // namespace

std::optional<RunError> PostWebhook(const AlertSettings&, const std::string&) {
    return NotSent(kNoCurl);
}

std::optional<RunError> SendMail(const AlertSettings&, const std::string&, const std::string&) {
    return NotSent(kNoCurl);
}
#endif

Alerter::Alerter(const JobContext& ctx, AlertSettings settings)
    : ctx_(ctx), settings_(std::move(settings)) {}

// Each target goes through attempt: the webhook first, then the mail. A failure in one never stops
// the other.
void Alerter::Send(const AlertEvent& event, const std::string& subject, const std::string& body) {
    // A target that fails is named in the error log and the run log; the other is still tried.
    // One whose call threw leaves that error's entry too.
    const auto attempt = [&](const char* target, const auto& send) {
        std::optional<RunError> failure;
        // BestEffort returns false when the send threw. failure is then only the target's name,
        // "webhook" or "mail".
        if (!BestEffort("Alerts_Send", [&] { failure = send(); })) failure = NotSent(target);
        if (!failure) return;
        ErrLogQuiet("Alerts_Send", *failure);
        // The run-log row is also written best-effort, so a failing run log cannot turn an alert
        // failure into an exception.
        BestEffort("Alerts_Send", [&] {
            ctx_.log.WriteFGLog(kKindImportant, event.type, event.name,
                                kMsgAlertFailed + failure->Description());
        });
    };
    // Only configured targets are tried; with neither configured, Send does nothing.
    if (settings_.WebhookOn())
        attempt("webhook", [&] { return PostWebhook(settings_, AlertJson(event)); });
    if (settings_.MailOn()) attempt("mail", [&] { return SendMail(settings_, subject, body); });
}

void Alerter::OnEntryDone(const BackupOutcome& outcome) {
    // A Done entry whose off-site copies all went well sends nothing. A failed entry alerts with
    // its own result word.
    if (!outcome.Done()) {
        SendEntry(outcome.type, outcome.name, ResultWord(outcome.result), outcome.reason);
    } else if (outcome.offsiteFailed) {
        // The backup is in place, but it did not leave the host.
        SendEntry(outcome.type, outcome.name, kResultOffsiteFailed, outcome.reason);
    }
}

void Alerter::OnOverdue(const std::string& type, const std::string& name,
                        const std::string& rowText) {
    SendEntry(type, name, "overdue", rowText);
}

void Alerter::OnSizeDrop(const std::string& type, const std::string& name,
                         const std::string& rowText) {
    SendEntry(type, name, "size drop", rowText);
}

void Alerter::OnListUnreadable(const std::string& path, const std::string& reason) {
    SendEntry("", path, "list unreadable", reason);
}

AlertEvent Alerter::Event(const std::string& type, const std::string& name,
                          const std::string& result, const std::string& reason) const {
    // The time comes from the job context's clock, in the local form the event's time field
    // documents.
    return AlertEvent{settings_.host, type,   name,
                      result,         reason, FormatTime(ctx_.clock.Now(), "YYYY-MM-DD HH:NN:SS")};
}

namespace {
// The mail text of one entry's event; `file` adds a line before the time when given.
std::string EntryBody(const AlertEvent& e, const std::string& file = {}) {
    // Example: host H, type T, name N, result "failed", reason R and no file give six lines, Host
    // to Reason and then Time, each ending in LF. SendMail turns them into CR LF.
    return "Host: " + e.host + "\nType: " + e.type + "\nName: " + e.name + "\nResult: " + e.result +
           "\nReason: " + e.reason + (file.empty() ? "" : "\nFile: " + file) + "\nTime: " + e.time +
           "\n";
}
}  // namespace

void Alerter::SendEntry(const std::string& type, const std::string& name, const std::string& result,
                        const std::string& reason) {
    // Checked before Event, so nothing is formatted when no target is configured.
    if (!settings_.WebhookOn() && !settings_.MailOn()) return;
    const AlertEvent e = Event(type, name, result, reason);
    // Example: host H and entry "SQL db1" that failed give the subject "[vorlund] H: backup of SQL
    // db1 failed".
    Send(e, "[vorlund] " + e.host + ": backup of " + e.type + " " + e.name + " " + e.result,
         EntryBody(e));
}

void Alerter::OnDrillDone(const BackupOutcome& outcome) {
    if (outcome.Done()) return;
    if (!settings_.WebhookOn() && !settings_.MailOn()) return;
    const AlertEvent e = Event(outcome.type, outcome.name, "drill failed", outcome.reason);
    Send(e, "[vorlund] " + e.host + ": restore drill of " + e.type + " " + e.name + " failed",
         EntryBody(e, outcome.file));
}

// Sent only when AlertSummary is on. Example: 5 outcomes with 1 not Done give "4 of 5 backed up"
// in the subject and the event's reason. The body has one line per entry, and a reason only for
// failures. An entry that is Done but whose off-site copy failed counts as backed up.
void Alerter::OnRunDone(const std::vector<BackupOutcome>& outcomes) {
    if (!settings_.summary) return;
    if (!settings_.WebhookOn() && !settings_.MailOn()) return;
    size_t failed = 0;
    std::string lines;
    for (const auto& o : outcomes) {
        if (!o.Done()) ++failed;
        lines += o.type + " " + o.name + ": " + ResultWord(o.result) +
                 (o.Done() ? "" : " (" + o.reason + ")") + "\n";
    }
    const std::string count =
        std::to_string(outcomes.size() - failed) + " of " + std::to_string(outcomes.size());
    // A summary belongs to no single entry, so its type and name are empty.
    const AlertEvent e = Event("", "", "summary", count + " backed up");
    const std::string subject = "[vorlund] " + e.host + ": daily run, " + count + " backed up";
    Send(e, subject, "Host: " + e.host + "\nTime: " + e.time + "\n\n" + lines);
}

}  // namespace vorlund
