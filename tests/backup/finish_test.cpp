// The finishing step every engine ends with: the backup permissions and group, the promotion,
// the manifest and the second folder's copy. Its table runs each of the three engines: the
// PostgreSQL engine with the real pg_dump against a throwaway cluster, the Access engine with
// its real checked copy of a real Access file, and the SQL Server engine through
// MssqlServerFake (no SQL Server runs on Linux).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <tuple>

#include "backup/backup_modes_support.h"
#include "backup/manifest.h"
#include "backup/mdb_backup.h"
#include "backup/mdb_test_support.h"
#include "backup/mssql_backup.h"
#include "backup/mssql_fake.h"
#include "backup/pg_backup.h"
#include "backup/promote.h"
#include "entry/backup_entry.h"
#include "support/odbc_env.h"
#include "support/pg_cluster.h"
#include "support/program_folder.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;

constexpr const char* kLogin = "vorlund_finish";
constexpr const char* kPassword = "Finish-Pw-4410";

// ---- Where the second folder's copy goes -------------------------------------------------

TEST(SecondCopyOfTest, EachTypeGetsItsNameAndLogName) {
    test::TempDir dir;
    const std::string second = dir.File("second");
    const std::string mdb = dir.File("data/shop.mdb");
    test::WriteBytes(mdb, "an Access file");
    const struct {
        const char* label;
        const char* type;
        std::string entry;
        std::string setting;
        std::string target;   // empty: no copy
        std::string logName;  // empty: the entry's name
    } cases[] = {
        {"pgsql", kTypePgsql, "shop", " " + second + " ", second + "/shop.BAK", ""},
        {"mssql", kTypeMssql, "shop", second, second + "/shop.BAK", ""},
        {"separator_in_name", kTypeMssql, "a/b", second, second + "/a_b.BAK", ""},
        {"no_second_folder", kTypePgsql, "shop", "  ", "", ""},
        {"mdb", kTypeMdb, mdb, second, second + "/shop.mdb", second + "/shop.mdb"},
        {"mdb_file_gone", kTypeMdb, dir.File("data/gone.mdb"), second, "", ""},
        {"mdb_no_second_folder", kTypeMdb, mdb, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JobParams params;
        params.secondBackupFolder = c.setting;
        const std::optional<BackupFileNames> names =
            BackupNamesFor(c.type, dir.File("day"), c.entry);
        ASSERT_TRUE(names.has_value());
        const SecondCopyPlan plan = SecondCopyOf(params, c.type, c.entry, *names);
        EXPECT_EQ(plan.target, c.target);
        EXPECT_EQ(plan.logName, c.logName);
    }
}

// ---- Every engine's files ----------------------------------------------------------------

using EngineGroupCase = std::tuple<const char*, test::BackupGroupCase>;

// One engine run twice on one entry with a second folder, under one kind of "BackupGroup".
class EngineFinishTest : public ::testing::TestWithParam<EngineGroupCase> {
  protected:
    void SetUp() override {
        type = std::get<0>(GetParam());
        home.params.backupFolder = home.File("bak");
        fs::create_directory(home.params.backupFolder);
        fs::create_directory(Second());
        home.params.secondBackupFolder = Second();
        home.params.backupGroup = std::get<1>(GetParam()).group;
        if (type == kTypePgsql) {
            // One database per case: the cases share the program's cluster and may run at once.
            std::string what = std::get<1>(GetParam()).what;
            std::transform(what.begin(), what.end(), what.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
            entry = "finish_" + what;
            test::PgCluster& pg = test::PgCluster::Shared();
            pg.CreateRole(kLogin, kPassword);
            pg.CreateDatabase(entry);
            pg.Psql(
                "CREATE TABLE items (id int); INSERT INTO items VALUES (1);"
                "GRANT SELECT ON items TO " +
                    std::string(kLogin) + ";",
                entry);
            home.params.pgDumpPath = pg.BinDir() + "/pg_dump";
            home.params.pgHost = pg.Host();
            home.params.pgPort = std::to_string(pg.Port());
        } else if (type == kTypeMssql) {
            entry = "shop";
            home.params.mssqlBackupDir = home.File("serverdir");
            fs::create_directory(home.params.mssqlBackupDir);
        } else {
            test::UsePrivateOdbcDrivers();
            entry = home.File("data/shop.mdb");
            fs::create_directories(home.File("data"));
            fs::copy_file(test::RealMdbFixture(), entry);
        }
    }

    BackupOutcome Run() {
        const JobContext ctx = home.Context();
        if (type == kTypePgsql)
            return BackupPostgres(ctx, BackupRequest{kTypePgsql, entry, kLogin, kPassword});
        if (type == kTypeMssql) {
            test::MssqlServerFakeScript script;
            return BackupSQL(
                ctx, BackupRequest{kTypeMssql, entry, kLogin, kPassword},
                [&](const JobParams&) { return std::make_unique<test::MssqlServerFake>(script); });
        }
        return BackupMDB(ctx, BackupRequest{kTypeMdb, entry, "", ""});
    }

    std::string Day() const { return home.File("bak/6"); }  // the fake clock's Saturday
    std::string Second() const { return home.File("second"); }
    BackupFileNames Names() const { return *BackupNamesFor(type, Day(), entry); }

    test::ProgramFolder home;
    std::string type;
    std::string entry;  // the list entry's name: a database, or the Access file's path
};

// The day folder, both generations, the manifest and the second folder's copy all get the modes
// of "BackupGroup", whichever engine made them.
TEST_P(EngineFinishTest, EveryFileAndFolderGetsTheGroupsModes) {
    ASSERT_TRUE(Run().Done()) << home.ErrText();
    const BackupOutcome last = Run();  // the first generation becomes "_OLD"
    EXPECT_TRUE(last.Complete()) << last.reason << home.ErrText();
    const BackupFileNames names = Names();
    const std::string copy = SecondCopyOf(home.params, type, entry, names).target;
    EXPECT_EQ(test::ReadBytes(copy), test::ReadBytes(names.current));
    test::ExpectBackupModes({Day(), names.current, names.old, Day() + "/" + kManifestFile, copy},
                            std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineFinishTest,
                         ::testing::Combine(::testing::Values(kTypePgsql, kTypeMssql, kTypeMdb),
                                            ::testing::ValuesIn(test::kBackupGroupCases)),
                         [](const ::testing::TestParamInfo<EngineGroupCase>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).what;
                         });

}  // namespace
}  // namespace vorlund
