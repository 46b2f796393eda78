// FakeTdsServer: a TEST FAKE of a SQL Server. SQL Server cannot run on Linux, so tests drive the
// real client path (unixODBC, the FreeTDS driver, the data layer) against this scripted TDS 7.4
// listener on a loopback port, served from a thread of the test.
//
// What it speaks: PRELOGIN (answered with "encryption not supported"), LOGIN7 (one login and
// password accepted, any other refused with error 18456, a login to a database named by
// RefuseLoginTo refused with 4060 and 18456), SQL batches and attention. Batches
// are recorded as text and answered by a small script:
//   - a batch containing a refused database name → that name's ERROR, then error 3013, and a
//     DONE with the error flag;
//   - a batch containing a stall text → no answer at all (the client's query time-out must end
//     it; an attention is then acknowledged);
//   - BACKUP DATABASE [name] TO DISK = N'path' ... → the file written at the parsed path (error
//     3201 when it cannot be written), progress messages as INFO, DONE;
//   - RESTORE VERIFYONLY FROM DISK = N'path' ... → DONE when the file exists, else error 3201;
//   - anything else (the SET statements a client sends, ...) → an empty DONE.
// A server's messages about a BACKUP arrive after a first, finished result: the replies to
// BACKUP and VERIFYONLY start with an INFO message and a DONE marked "more results follow",
// so a client that reads only the first result misses the error that follows.
//
// In Mode::Silent the listener accepts connections and never answers (a server that hangs).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace vorlund::test {

class FakeTdsServer : public LoopbackListenerFake {
  public:
    // A BACKUP DATABASE request as the listener parsed it off the wire.
    struct BackupRequest {
        std::string database;
        std::string path;
    };

    FakeTdsServer(std::string login, std::string password, Mode mode = Mode::Answer);
    ~FakeTdsServer() override;
    FakeTdsServer(const FakeTdsServer&) = delete;
    FakeTdsServer& operator=(const FakeTdsServer&) = delete;

    // Batches containing `name` are refused with this error (severity 16).
    void RefuseDatabase(const std::string& name, int number, const std::string& message);
    // Batches containing `text` get no answer.
    void StallOn(const std::string& text);
    // A login that asks for `database` is refused as SQL Server refuses a login to a database
    // it does not have: error 4060, then 18456.
    void RefuseLoginTo(const std::string& database);

    // Every SQL batch received so far, decoded to UTF-8, in order.
    std::vector<std::string> Batches() const;
    // The BACKUP DATABASE requests received so far.
    std::vector<BackupRequest> Backups() const;
    // The user names of every LOGIN7 received, accepted or not.
    std::vector<std::string> LoginNames() const;

  private:
    struct Refusal {
        int number;
        std::string message;
    };
    void Serve(int fd) override;
    std::string AnswerBatch(const std::string& sql);

    std::string login_;
    std::string password_;
    std::map<std::string, Refusal> refused_;
    std::vector<std::string> stalls_;
    std::vector<std::string> missingDatabases_;
    std::vector<std::string> batches_;
    std::vector<BackupRequest> backups_;
    std::vector<std::string> loginNames_;
};

// A freetds.conf of the tests' own (FREETDSCONF), so the machine's FreeTDS settings do not
// change what the tests see. Once per process.
void UsePrivateFreeTdsConfig();

}  // namespace vorlund::test
