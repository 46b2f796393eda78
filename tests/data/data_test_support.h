// Shared set-up of the data-layer tests: a throwaway program folder, the private ODBC driver
// list, the module state of the data layer back at its start values, and the shared cluster.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "data/db_connections.h"
#include "shell_base/globals.h"
#include "support/odbc_env.h"
#include "support/pg_cluster.h"
#include "support/program_folder.h"

namespace vorlund::test {

inline void ResetDataLayer() {
    gCNT.reset();
    gCntStr.clear();
    gAPID.clear();
    gDBType.clear();
    gDBNow.clear();
    gLikeWild.clear();
    gIdentitySQL.clear();
    gDateQuote = "'";
    SetDevEnvironment(false);
}

// A loopback port that nothing listens on (found free a moment ago).
inline int ClosedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

class DataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UsePrivateOdbcDrivers();
        ResetDataLayer();
        ::setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
    }
    void TearDown() override { ResetDataLayer(); }

    ProgramFolder folder;
};

// Tests against the shared cluster, with a database of their own (by default "vorlund_data"),
// made once per cluster; each case makes its tables afresh.
class PgDataTest : public DataTest {
  protected:
    explicit PgDataTest(std::string database = "vorlund_data") : database_(std::move(database)) {}
    void SetUp() override {
        DataTest::SetUp();
        pg = &PgCluster::Shared();
        pg->Once("database " + database_, [this] { pg->CreateDatabase(database_); });
    }
    std::string Cs() const { return Cs(database_); }
    std::string Cs(const std::string& db) const { return PgOdbcString(*pg, db); }

    PgCluster* pg = nullptr;

  private:
    const std::string database_;
};

}  // namespace vorlund::test
