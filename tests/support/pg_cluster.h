// A throwaway PostgreSQL cluster for tests: initdb in a fresh temporary folder, started on a
// free loopback TCP port (password authentication, scram-sha-256) with its unix socket in the
// same folder, stopped and removed by the destructor. When the tests run as root the cluster
// runs as the "postgres" user (initdb refuses root).
//
// Starting a cluster takes about a second, so a test executable normally shares one:
// PgCluster::Shared() creates it on first use and stops it when the process ends. Under ctest
// each case runs as a process of its own; there a fixture of the test program starts one
// cluster (vorlund_test_cluster start DIR), names its folder in VORLUND_TEST_CLUSTER, and
// Shared() joins that cluster instead, holding its lock while the case runs (cases of one
// program use the same database names). A machine without the PostgreSQL server programs makes
// the constructor throw std::runtime_error with a message that says what is missing; tests
// should let that fail, not skip.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlund::test {

class PgCluster {
  public:
    // Creates and starts a cluster. Throws std::runtime_error on failure.
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The process-wide cluster, started on the first call, or the one VORLUND_TEST_CLUSTER
    // names (throws as the constructor does; a later call after a failure throws again with
    // the same message).
    static PgCluster& Shared();

    // Leaves the cluster running when this object goes and writes what Join needs into
    // `folder` (the fixture's start).
    void Hand(const std::string& folder);
    // The cluster a Hand wrote into `folder`, not stopped by this object; the caller holds
    // the folder's lock until the process ends. Throws std::runtime_error when there is none.
    static std::unique_ptr<PgCluster> Join(const std::string& folder);
    // Stops and removes the cluster a Hand wrote into `folder` (the fixture's clean-up).
    static void StopHanded(const std::string& folder);

    // Connection data of the superuser role (password authentication over TCP).
    const std::string& Host() const { return host_; }  // "127.0.0.1"
    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // Folder of the server and client programs (/usr/lib/postgresql/<newest>/bin).
    const std::string& BinDir() const { return binDir_; }
    // The cluster's folder: holds the data folder and the unix socket.
    const std::string& BaseDir() const { return baseDir_; }
    const std::string& SocketDir() const { return baseDir_; }
    std::string DataDir() const { return baseDir_ + "/data"; }

    // PGHOST, PGPORT, PGUSER and PGPASSWORD for client programs.
    std::map<std::string, std::string> ClientEnv() const;

    // Runs one SQL text with psql (-X -q -A -t, ON_ERROR_STOP) against `database` as the
    // superuser over TCP. Returns psql's standard output; throws std::runtime_error (with
    // psql's messages) on failure.
    std::string Psql(const std::string& sql, const std::string& database = "postgres") const;
    // Runs psql with extra arguments (e.g. {"-f", file} or {"-c", "\\copy ..."}); same
    // connection and error rule as Psql.
    std::string PsqlArgs(const std::vector<std::string>& args,
                         const std::string& database = "postgres") const;

    // Creates a database (dropping one of that name first). Throws on failure.
    void CreateDatabase(const std::string& name) const;
    void DropDatabase(const std::string& name) const;
    // Creates a login role with a password (dropping one of that name first).
    void CreateRole(const std::string& name, const std::string& password) const;

  private:
    struct Joined {};
    explicit PgCluster(Joined) : owned_(false) {}
    void Stop() noexcept;

    std::string host_ = "127.0.0.1";
    int port_ = 0;
    std::string user_ = "vorlund_su";
    std::string password_ = "Vorlund-Test-Pw1";
    std::string binDir_;
    std::string baseDir_;
    std::string runAs_;  // empty: the current user
    bool started_ = false;
    bool owned_ = true;  // stopped and removed by this object
};

}  // namespace vorlund::test
