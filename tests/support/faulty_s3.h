// A scripted S3 endpoint on loopback (a test fake) for the faults a real store shows now and
// then: each upload request of an object (part N of a multipart upload, or 0 for a whole PUT) is
// answered as its script says, attempt after attempt. It speaks just enough of the protocol for
// uploads (multipart start, parts, completion, abort; whole PUT; HEAD, GET, DELETE), checks no
// signature, but records for every request whether the signed payload digest
// (x-amz-content-sha256) matches the bytes it received.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace vorlund::test {

class FaultyS3Endpoint : public LoopbackListenerFake {
  public:
    enum class Fault {
        Ok,
        Status500,
        Status503,
        Reset,      // the connection is dropped after half of the body
        Hang,       // the request is read no further and never answered
        WrongEtag,  // answered 200 with an ETag that is not the MD5 of the bytes
    };

    FaultyS3Endpoint() : LoopbackListenerFake(Mode::Answer) { Start(); }
    ~FaultyS3Endpoint() override { Stop(); }

    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(Port()); }
    // The answers to part `part` (0: a whole PUT), one an attempt; later attempts get Ok.
    void Script(int part, std::vector<Fault> faults);
    // Called (on the server's thread) each time a request is held open by Fault::Hang.
    void OnHang(std::function<void()> call);

    int Attempts(int part) const;
    // An object as stored (key without the bucket); `exists` false when there is none.
    std::string Object(const std::string& key, bool* exists = nullptr) const;
    // A multipart upload was started and neither completed nor aborted.
    bool UploadOpen() const;
    int Aborts() const;
    // Requests whose signed payload digest was not that of the bytes received.
    int DigestMismatches() const;

  private:
    void Serve(int fd) override;

    std::map<int, std::vector<Fault>> script_;
    std::function<void()> onHang_;
    std::map<int, int> attempts_;
    std::map<std::string, std::string> objects_;
    std::map<int, std::string> parts_;
    bool uploadOpen_ = false;
    int aborts_ = 0;
    int digestMismatches_ = 0;
};

}  // namespace vorlund::test
