/*
 * Fake SMTP and HTTP servers on loopback listeners, each Serve handling one connection line by
 * line with ReadLine. SmtpSinkFake greets, answers every verb with success, keeps the lines of an
 * AUTH exchange apart from the transcript, starts a mail at MAIL and stores it when DATA ends.
 * HttpListenerFake reads one request with its Content-Length body, records it, answers 200 "ok"
 * and closes. Everything recorded sits behind mutex_, and each accessor returns a copy taken under
 * the lock.
 */
#include "support/alert_sinks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "support/loopback.h"

namespace vorlund::test {

namespace {

// Each symbol in the alphabet adds 6 bits to acc, and a byte is emitted whenever 8 or more are
// held: after two symbols 12 bits are held, one byte goes out and 4 remain. Other characters, such
// as '=' padding, are skipped; bits shifted out of the top of acc do not matter, since only the
// low 8 are taken.
std::string Unbase64(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        const int v = value(c);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The cast to unsigned char keeps toupper from getting a negative value for bytes above 0x7F.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---- SMTP ----------------------------------------------------------------------------------

SmtpSinkFake::SmtpSinkFake(Mode mode) : LoopbackListenerFake(mode) { Start(); }
SmtpSinkFake::~SmtpSinkFake() { Stop(); }

void SmtpSinkFake::Serve(int fd) {
    std::string pending, line;
    Mail mail;
    // The client waits for this greeting before it sends EHLO.
    SendText(fd, "220 sink.test ESMTP\r\n");
    auto record = [&](const std::string& text, bool auth) {
        std::lock_guard lock(mutex_);
        (auth ? authLines_ : transcript_).push_back(text);
    };
    // The PLAIN response is authzid, NUL, user, NUL, password; with fewer than two NULs the stored
    // user and password stay as they were.
    auto plain = [&](const std::string& b64) {
        const std::string raw = Unbase64(b64);  // authzid \0 user \0 password
        const size_t a = raw.find('\0');
        const size_t b = raw.find('\0', a + 1);
        std::lock_guard lock(mutex_);
        if (a != std::string::npos && b != std::string::npos) {
            authUser_ = raw.substr(a + 1, b - a - 1);
            authPassword_ = raw.substr(b + 1);
        }
    };
    while (ReadLine(fd, pending, line)) {
        // The verb is the text before the first space, upper-cased, so "ehlo" matches too and a
        // line without a space is all verb.
        const std::string verb = Upper(line.substr(0, line.find(' ')));
        if (verb == "AUTH") {
            record(line, true);
            // Skips "AUTH " (5 characters) to reach the mechanism and any initial response.
            const std::string rest = line.size() > 5 ? line.substr(5) : "";
            const std::string mech = Upper(rest.substr(0, rest.find(' ')));
            if (mech == "PLAIN") {
                std::string response = rest.find(' ') != std::string::npos
                                           ? rest.substr(rest.find(' ') + 1)
                                           : std::string();
                // Without an initial response the server sends an empty 334 challenge and reads
                // the response on its own line.
                if (response.empty()) {
                    SendText(fd, "334 \r\n");
                    if (!ReadLine(fd, pending, response)) return;
                    record(response, true);
                }
                plain(response);
            } else if (mech == "LOGIN") {
                std::string user, pass;
                SendText(fd, "334 VXNlcm5hbWU6\r\n");
                if (!ReadLine(fd, pending, user)) return;
                record(user, true);
                SendText(fd, "334 UGFzc3dvcmQ6\r\n");
                if (!ReadLine(fd, pending, pass)) return;
                record(pass, true);
                std::lock_guard lock(mutex_);
                authUser_ = Unbase64(user);
                authPassword_ = Unbase64(pass);
            } else {
                // An unknown mechanism is refused without changing the stored credentials, and the
                // session goes on.
                SendText(fd, "504 unknown mechanism\r\n");
                continue;
            }
            // Any PLAIN or LOGIN exchange is accepted whatever the credentials.
            SendText(fd, "235 2.7.0 accepted\r\n");
            continue;
        }
        record(line, false);
        if (verb == "EHLO") {
            SendText(fd, "250-sink.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n");
        } else if (verb == "HELO") {
            SendText(fd, "250 sink.test\r\n");
        } else if (verb == "MAIL") {
            // MAIL starts a new mail, dropping earlier recipients; the sender is everything after
            // the first ':'.
            mail = Mail{};
            mail.from = line.substr(line.find(':') + 1);
            SendText(fd, "250 ok\r\n");
        } else if (verb == "RCPT") {
            mail.to.push_back(line.substr(line.find(':') + 1));
            SendText(fd, "250 ok\r\n");
        } else if (verb == "DATA") {
            SendText(fd, "354 go ahead\r\n");
            std::string data;
            while (ReadLine(fd, pending, line) && line != ".") {
                record(line, false);
                // Undoes dot-stuffing, so a line "..x" is stored as ".x", and puts back the CRLF
                // that ReadLine removed.
                data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
            }
            mail.data = data;
            {
                std::lock_guard lock(mutex_);
                mails_.push_back(mail);
            }
            SendText(fd, "250 queued\r\n");
        } else if (verb == "QUIT") {
            SendText(fd, "221 bye\r\n");
            return;
        } else {
            // Any other verb, such as RSET or NOOP, gets a plain 250.
            SendText(fd, "250 ok\r\n");
        }
    }
}

std::vector<SmtpSinkFake::Mail> SmtpSinkFake::Mails() const {
    std::lock_guard lock(mutex_);
    return mails_;
}
std::vector<std::string> SmtpSinkFake::Transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}
std::vector<std::string> SmtpSinkFake::AuthLines() const {
    std::lock_guard lock(mutex_);
    return authLines_;
}
std::string SmtpSinkFake::AuthUser() const {
    std::lock_guard lock(mutex_);
    return authUser_;
}
std::string SmtpSinkFake::AuthPassword() const {
    std::lock_guard lock(mutex_);
    return authPassword_;
}

// ---- HTTP ----------------------------------------------------------------------------------

HttpListenerFake::HttpListenerFake(Mode mode) : LoopbackListenerFake(mode) { Start(); }
HttpListenerFake::~HttpListenerFake() { Stop(); }

std::string HttpListenerFake::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

// The target is the text between the first two spaces of the request line. Headers are read up to
// the blank line, Content-Length is matched without regard to case and parsed after its
// 15-character name. The body is read to exactly that length, and a connection that closes early
// records nothing. Only one request is served per connection, matching the "Connection: close"
// reply.
void HttpListenerFake::Serve(int fd) {
    std::string pending, line;
    while (ReadLine(fd, pending, line)) {
        Request req;
        req.method = line.substr(0, line.find(' '));
        const size_t s1 = line.find(' ');
        const size_t s2 = line.find(' ', s1 + 1);
        if (s1 != std::string::npos) req.target = line.substr(s1 + 1, s2 - s1 - 1);
        size_t length = 0;
        while (ReadLine(fd, pending, line) && !line.empty()) {
            req.headers.push_back(line);
            if (Upper(line).rfind("CONTENT-LENGTH:", 0) == 0)
                length = static_cast<size_t>(std::strtoul(line.c_str() + 15, nullptr, 10));
        }
        if (length > 0 && !ReadBytes(fd, pending, length, req.body)) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        return;
    }
}

std::vector<HttpListenerFake::Request> HttpListenerFake::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace vorlund::test
