// The restore drill of Access entries: every row of every user table read through MDBTools from
// the real fixture file and from copies of it, the comparison with the live file (which is not
// read while another program holds it), and the real program (--run-now, then --drill).
#include "backup/mdb_drill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/mdb_test_support.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/lock_holder.h"
#include "support/odbc_env.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

class AccessCountsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::UsePrivateOdbcDrivers(); }
    // A copy of the real fixture in the temporary folder, with Angela's row deleted when asked.
    std::string Copy(const std::string& name, bool withoutAngela = false) const {
        std::string bytes = test::ReadBytes(test::RealMdbFixture());
        if (withoutAngela) {
            EXPECT_TRUE(test::DeleteAngelaRow(bytes));
        }
        const std::string path = dir.File(name);
        test::WriteBytes(path, bytes);
        return path;
    }
    test::TempDir dir;
};

TEST_F(AccessCountsTest, EveryRowOfEveryUserTableIsReadSystemTablesAreLeftOut) {
    EXPECT_THAT(AccessRowCounts(test::RealMdbFixture()), ElementsAre(Pair("Users", 3u)));
    // The table's header still says three: only reading the rows finds the deleted one.
    EXPECT_THAT(AccessRowCounts(Copy("without.mdb", true)), ElementsAre(Pair("Users", 2u)));
}

TEST_F(AccessCountsTest, CopyIsComparedWithTheLiveFile) {
    struct Case {
        const char* what;
        bool copyLacksARow;
        bool liveLacksARow;
        std::string reason;
    } cases[] = {
        {"same rows", false, false, ""},
        {"a row missing from the copy", true, false, "Users: source 3, restored 2"},
        {"a row deleted from the live file since", false, true, "Users: source 2, restored 3"},
    };
    for (const Case& c : cases) {
        const std::string live = Copy("live.mdb", c.liveLacksARow);
        const std::string copy = Copy("copy.mdb", c.copyLacksARow);
        EXPECT_EQ(CompareAccessFiles(platform::DefaultEnv(), live, copy), c.reason) << c.what;
    }
}

TEST_F(AccessCountsTest, LiveFileHeldByAnotherProgramIsNotRead) {
    const std::string live = Copy("live.mdb");
    const std::string copy = Copy("copy.mdb");
    test::LockHolderProcess holder(live, test::HeldLock::PosixWrite);
    try {
        CompareAccessFiles(platform::DefaultEnv(), live, copy);
        ADD_FAILURE() << "a held file was read";
    } catch (const RunError& e) {
        EXPECT_THAT(e.Description(), HasSubstr("already in use"));
    }
}

TEST_F(AccessCountsTest, FileMdbToolsCannotOpenIsAnErrorNotEmptyCounts) {
    const std::string junk = dir.File("junk.mdb");
    test::WriteBytes(junk, test::JetLikeBytes(8192));
    EXPECT_THROW(AccessRowCounts(junk), RunError);
}

// ---- The real program ---------------------------------------------------------------------

class MdbDrillProgramTest : public ::testing::Test, protected test::ProgramHome {
  protected:
    // The program's run, not ::testing::Test's.
    using ProgramHome::Run;
    void SetUp() override {
        test::UsePrivateOdbcDrivers();  // the program inherits the driver list
        fs::create_directories(dir.File("data"));
        fs::copy_file(test::RealMdbFixture(), db);
        List({{kTypeMdb, db, "", ""}});
    }
    // The copy the run made, in its day folder.
    std::string Copy() const { return DayFolder(bak) + "/shop.mdb"; }
    // Replaces the copy's bytes and, when `recorded`, its digest in the manifest and the run
    // record too: a copy whose backup recorded these very bytes.
    void SpoilCopy(const std::string& bytes, bool recorded) const {
        const std::string before = Sha256File(Copy());
        test::WriteBytes(Copy(), bytes);
        if (!recorded) return;
        const std::string after = Sha256File(Copy());
        for (const std::string& file :
             {DayFolder(bak) + "/MANIFEST.sha256", home + "/runs.jsonl"}) {
            std::string text = test::ReadBytes(file);
            for (size_t at; (at = text.find(before)) != std::string::npos;)
                text.replace(at, before.size(), after);
            test::WriteBytes(file, text);
        }
    }

    const std::string db = dir.File("data/shop.mdb");
};

TEST_F(MdbDrillProgramTest, CopyOfTheRealFileDrillsCleanAndTheMetricsSayso) {
    const std::string prom = dir.File("textfile");
    fs::create_directories(prom);
    Param("MetricsDir", prom);
    ASSERT_EQ(Run("--run-now").status, 0);
    EXPECT_THAT(test::ReadBytes(prom + "/vorlund.prom"),
                Not(HasSubstr("vorlund_drill_last_success{")));
    const test::ProgramResult r = Run("--drill");
    EXPECT_EQ(r.status, 0) << r.out;
    // Written again by the drill itself.
    EXPECT_THAT(test::ReadBytes(prom + "/vorlund.prom"),
                HasSubstr("vorlund_drill_last_success{type=\"MDB\",name=\"" + db + "\"} 1\n"));
    EXPECT_THAT(r.out, HasSubstr("MDB\t" + db + "\tdone\t" + Copy()));
    EXPECT_THAT(LogText(), HasSubstr(std::string(kMsgDrillDone)));
    const std::vector<RunRecord> records =
        ReadRunRecords(platform::DefaultEnv(), home + "/runs.jsonl");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].verification, kDrillVerification);
    EXPECT_EQ(records[1].result, "done");
}

TEST_F(MdbDrillProgramTest, CopyThatDiffersFromTheLiveFileFails) {
    std::string withoutAngela = test::ReadBytes(test::RealMdbFixture());
    ASSERT_TRUE(test::DeleteAngelaRow(withoutAngela));
    struct Case {
        const char* what;
        std::string copyBytes;  // empty: the copy stays, the live file goes
        bool recorded;
        std::string reason;
    } cases[] = {
        {"a row removed from the copy", withoutAngela, true, "Users: source 3, restored 2"},
        {"the copy changed after its backup", withoutAngela, false, "SHA-256 differs"},
        {"the live file gone", "", true, "is missing"},
    };
    for (const Case& c : cases) {
        // Each case from a first backup of the real file.
        if (!DayFolder(bak).empty()) fs::remove_all(DayFolder(bak));
        for (const char* file : {"/runs.jsonl", "/vorlund.LOG"}) fs::remove(home + file);
        fs::copy_file(test::RealMdbFixture(), db, fs::copy_options::overwrite_existing);
        ASSERT_EQ(Run("--run-now").status, 0) << c.what;
        if (c.copyBytes.empty()) {
            fs::remove(db);
        } else {
            SpoilCopy(c.copyBytes, c.recorded);
        }
        const test::ProgramResult r = Run("--drill");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr("MDB\t" + db + "\tfailed\t")) << c.what;
        EXPECT_THAT(r.out, HasSubstr(c.reason)) << c.what;
        EXPECT_THAT(LogText(), HasSubstr(std::string(kMsgDrillFailed))) << c.what;
        EXPECT_EQ(ReadRunRecords(platform::DefaultEnv(), home + "/runs.jsonl").back().result,
                  "failed")
            << c.what;
    }
}

}  // namespace
}  // namespace vorlund
