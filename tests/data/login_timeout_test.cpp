// The login time-out holds against a SQL Server address where something accepts the TCP
// connection but never speaks: without it the daily run would wait for ever. SQL Server itself
// cannot run here; FreeTDS, the real client, talks to a silent listener of the test.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "data/connection.h"
#include "data/db_connections.h"
#include "data_test_support.h"
#include "util/run_error.h"

namespace vorlund::test {
namespace {

// A listening loopback socket that takes connections into its backlog and never answers.
class SilentListener {
  public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "cannot open a loopback listener";
        }
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) close(fd_);
    }
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(DataTest, SqlServerListenerThatNeverAnswersFailsAfterTheLoginTimeout) {
    SilentListener silent;
    Connection cn;
    cn.ConnectionString = "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=127.0.0.1," +
                          std::to_string(silent.Port()) + ";Initial Catalog=ZEL;User ID=sa;" +
                          "password=pw;";
    cn.ConnectionTimeout = 2;
    // The open must come back with an error; a time-out that does not hold hangs here until
    // the test runner's own limit ends the test.
    EXPECT_THROW(cn.Open(), vorlund::RunError);
    EXPECT_FALSE(cn.IsOpen());
    ASSERT_FALSE(cn.Errors().empty());
}

TEST_F(DataTest, ClosedSqlServerPortFailsAtOnceWithTheDriversError) {
    Connection cn;
    cn.ConnectionString = "Provider=SQLOLEDB.1;Data Source=127.0.0.1," +
                          std::to_string(ClosedLoopbackPort()) + ";Initial Catalog=ZEL;" +
                          "User ID=sa;password=pw;";
    cn.ConnectionTimeout = 2;
    EXPECT_THROW(cn.Open(), vorlund::RunError);
    ASSERT_FALSE(cn.Errors().empty());
    EXPECT_THAT(cn.Errors()[0].sqlState, ::testing::StartsWith("08"));
}

}  // namespace
}  // namespace vorlund::test
