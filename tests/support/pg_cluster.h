// A throwaway PostgreSQL cluster for tests: initdb in a fresh temporary folder, started on a
// free loopback TCP port (password authentication, scram-sha-256) with its unix socket in the
// same folder, stopped and removed by the destructor. When the tests run as root the cluster
// runs as the "postgres" user (initdb refuses root).
//
// Starting a cluster takes about a second, so a test executable normally shares one:
// PgCluster::Shared() creates it on first use and stops it when the process ends. Under ctest
// each case runs as a process of its own; there a fixture of the test program starts a small
// pool of clusters (vorlund_test_cluster start DIR N), names its folder in VORLUND_TEST_CLUSTER,
// and Shared() joins a free cluster of the pool instead, holding its lock while the case runs
// (cases of one program use the same database names, so one case at a time on each cluster,
// and as many cases side by side as the pool has clusters). A machine without the PostgreSQL
// server programs makes the constructor throw std::runtime_error with a message that says what
// is missing; tests should let that fail, not skip.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlund::test {

class PgCluster {
  public:
    // Creates and starts a cluster. Throws std::runtime_error on failure.
    PgCluster();
    // Starts `count` clusters: copies of the fresh data folder of the template MakeTemplate
    // wrote into `templ`, or when that is empty one made by initdb and copies of its data
    // folder (a copy takes a fraction of initdb's time).
    static std::vector<std::unique_ptr<PgCluster>> StartSeveral(int count,
                                                                const std::string& templ = {});
    // Makes a cluster with initdb that is never started, for StartSeveral to copy, and
    // describes it in `folder`; RemoveTemplate removes it.
    static void MakeTemplate(const std::string& folder);
    static void RemoveTemplate(const std::string& folder);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The process-wide cluster, started on the first call, or the one VORLUND_TEST_CLUSTER
    // names (throws as the constructor does; a later call after a failure throws again with
    // the same message).
    static PgCluster& Shared();

    // Leaves the cluster running when this object goes and writes what Join needs into
    // `slot`, the folder "0", "1", ... of a pool folder (the fixture's start).
    void Hand(const std::string& slot);
    // A free cluster of those Hand wrote into the slots of `folder` (waiting while every one is
    // taken), not stopped by this object; the caller holds its slot's lock until the process
    // ends. Throws std::runtime_error when there is none.
    static std::unique_ptr<PgCluster> Join(const std::string& folder);
    // Stops and removes every cluster of the pool `folder` (the fixture's clean-up).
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
    // Runs `make` unless it ran to its end for `what` on this cluster before: within this
    // process for a cluster of its own, and across the cases that join it for a cluster of a
    // pool (whose lock the caller holds). For what the cases of a program make once and share,
    // e.g. a database whose tables each case makes afresh.
    void Once(const std::string& what, const std::function<void()>& make);
    // Creates a login role with a password (dropping one of that name first).
    void CreateRole(const std::string& name, const std::string& password) const;

  private:
    struct Joined {};
    explicit PgCluster(Joined) : owned_(false) {}
    // A cluster of its own from the data folder of `fresh`, which initdb made and nobody
    // started.
    struct CopyOf {};
    PgCluster(CopyOf, const PgCluster& fresh);
    static std::unique_ptr<PgCluster> Describe(const std::string& slot);
    std::vector<std::string> AsServer(std::vector<std::string> argv) const;
    void MakeBase();
    void InitDb();
    void Start();
    void Stop() noexcept;

    std::string host_ = "127.0.0.1";
    int port_ = 0;
    std::string user_ = "vorlund_su";
    std::string password_ = "Vorlund-Test-Pw1";
    std::string binDir_;
    std::string baseDir_;
    std::string runAs_;  // empty: the current user
    bool started_ = false;
    bool owned_ = true;           // stopped and removed by this object
    std::string slot_;            // the pool's slot this cluster was joined through
    std::set<std::string> made_;  // what Once made, for a cluster of its own
};

}  // namespace vorlund::test
