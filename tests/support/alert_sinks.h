// Test fakes of the alert targets, each a loopback listener served from threads of the test:
//   SmtpSinkFake     an SMTP server that takes every mail (EHLO, AUTH PLAIN/LOGIN, MAIL, RCPT,
//                    DATA, QUIT) and records it, with the lines of the AUTH exchange apart;
//   HttpListenerFake an HTTP server that answers every request with 200 and records it.
// In Mode::Silent either accepts connections and never answers (a target that hangs).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace vorlund::test {

class SmtpSinkFake : public LoopbackListenerFake {
  public:
    struct Mail {
        std::string from;
        std::vector<std::string> to;
        std::string data;  // headers and body as received, dot-stuffing removed
    };
    explicit SmtpSinkFake(Mode mode = Mode::Answer);
    ~SmtpSinkFake() override;
    std::vector<Mail> Mails() const;
    // Every line the client sent outside the AUTH exchange, and the AUTH exchange's lines.
    std::vector<std::string> Transcript() const;
    std::vector<std::string> AuthLines() const;
    // The user and password of the last AUTH, decoded.
    std::string AuthUser() const;
    std::string AuthPassword() const;

  private:
    void Serve(int fd) override;
    std::vector<Mail> mails_;
    std::vector<std::string> transcript_;
    std::vector<std::string> authLines_;
    std::string authUser_;
    std::string authPassword_;
};

class HttpListenerFake : public LoopbackListenerFake {
  public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::string> headers;
        std::string body;
    };
    explicit HttpListenerFake(Mode mode = Mode::Answer);
    ~HttpListenerFake() override;
    std::vector<Request> Requests() const;
    std::string Url(const std::string& path = "/hook") const;

  private:
    void Serve(int fd) override;
    std::vector<Request> requests_;
};

}  // namespace vorlund::test
