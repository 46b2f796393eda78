// The throwaway cluster itself: it answers over TCP, and only with the right password.
#include "support/pg_cluster.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorlund::test {
namespace {

TEST(PgClusterTest, AnswersOverTcpWithItsPassword) {
    PgCluster& pg = PgCluster::Shared();
    EXPECT_EQ(pg.Host(), "127.0.0.1");
    EXPECT_GT(pg.Port(), 0);
    EXPECT_EQ(pg.Psql("SELECT 40 + 2"), "42\n");
    EXPECT_EQ(&pg, &PgCluster::Shared());
}

TEST(PgClusterTest, CreatesDatabasesAndRoles) {
    PgCluster& pg = PgCluster::Shared();
    pg.CreateDatabase("fixture_db");
    pg.Psql("CREATE TABLE t (a int); INSERT INTO t VALUES (7)", "fixture_db");
    EXPECT_EQ(pg.Psql("SELECT a FROM t", "fixture_db"), "7\n");
    pg.CreateDatabase("fixture_db");  // recreated empty
    EXPECT_THROW(pg.Psql("SELECT a FROM t", "fixture_db"), std::runtime_error);
    pg.CreateRole("fixture_role", "secret");
    EXPECT_EQ(pg.Psql("SELECT count(*) FROM pg_roles WHERE rolname = 'fixture_role'"), "1\n");
    pg.DropDatabase("fixture_db");
}

TEST(PgClusterTest, WrongPasswordIsRefused) {
    PgCluster& pg = PgCluster::Shared();
    pg.CreateRole("fixture_pw", "right");
    // The superuser's password is the wrong one for this role: authentication must fail.
    PgCluster* p = &pg;
    std::string err;
    try {
        p->PsqlArgs({"-c", "SELECT 1", "-U", "fixture_pw"}, "postgres");
    } catch (const std::runtime_error& e) {
        err = e.what();
    }
    EXPECT_NE(err.find("password authentication failed"), std::string::npos) << err;
}

}  // namespace
}  // namespace vorlund::test
