// The restore drill: its pure parts (scratch names, the prefix rule, the choice of the dump, the
// comparison of row counts) and the real program (--run-now, then --drill) against a real
// cluster with real pg_dump, pg_restore and psql.
#include "backup/pg_drill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/manifest.h"
#include "backup/script_text.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/pg_cluster.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/settings_store.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A valid prefix starts with a letter or underscore and continues with ASCII letters, digits or
// underscores. Empty, a leading digit, a hyphen, quotes, spaces and non-ASCII bytes are rejected.
// The length kDrillPrefixMax is accepted and one more is not.
TEST(DrillPrefixTest, OnlyPlainIdentifierStartsAreAccepted) {
    struct Case {
        std::string prefix;
        bool valid;
    } cases[] = {
        {"vorlund_drill_", true},
        {"_x", true},
        {"Drill9", true},
        {"", false},
        {"9drill", false},
        {"drill-", false},
        {"drill\"; DROP DATABASE shop; --", false},
        {"dr ill", false},
        {"drill'", false},
        {"dr\xC3\xA9ill", false},
        {std::string(kDrillPrefixMax, 'a'), true},
        {std::string(kDrillPrefixMax + 1, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ValidDrillPrefix(c.prefix), c.valid) << c.prefix;
}

// The entry is lowercased, and each byte that is not a letter, digit or underscore becomes "_".
// For example, "o'brien \"x\"=y" becomes "o_brien__x__y".
TEST(DrillDatabaseNameTest, EntryNameIsLoweredReplacedAndCutToAnIdentifier) {
    struct Case {
        std::string entry, expected;
    } cases[] = {
        {"shop", "vorlund_drill_shop_abc123"},
        {"ZEL01", "vorlund_drill_zel01_abc123"},
        {"o'brien \"x\"=y", "vorlund_drill_o_brien__x__y_abc123"},
        {"店舖", "vorlund_drill_" + std::string(6, '_') + "_abc123"},  // one "_" a byte
        {std::string(100, 'q'), "vorlund_drill_" + std::string(42, 'q') + "_abc123"},
    };
    for (const auto& c : cases) {
        const std::string name = DrillDatabaseName(kDefaultDrillPrefix, c.entry, "abc123");
        EXPECT_EQ(name, c.expected) << c.entry;
        // Every result fits PostgreSQL's identifier length, so the scratch name is never silently
        // truncated by the server.
        EXPECT_LE(name.size(), kPgMaxIdentifier);
    }
    // Two drills of one entry get different names.
    EXPECT_NE(DrillUniquePart(), DrillUniquePart());
}

TEST(DrillQuotingTest, IdentifiersAndLiteralsDoubleTheirQuotes) {
    // Identifiers go in double quotes and literals in single quotes, with an inner quote of the
    // same kind doubled.
    EXPECT_EQ(QuotePgIdent("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QuotePgLiteral("o'brien"), "'o''brien'");
}

TEST(CompareRowCountsTest, ListsEveryKindOfDifferenceUpToTheCap) {
    // The schema-qualified names are the map keys, and "s.\"Odd\"" keeps its quoted form.
    const RowCounts source = {{"public.a", 5}, {"public.b", 7}, {"s.\"Odd\"", 1}};
    struct Case {
        const char* what;
        RowCounts restored;
        std::set<std::string> leftOut;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"same", source, {}, 5, ""},
        {"fewer rows",
         {{"public.a", 5}, {"public.b", 3}, {"s.\"Odd\"", 1}},
         {},
         5,
         "public.b: source 7, restored 3"},
        {"missing table",
         {{"public.a", 5}, {"s.\"Odd\"", 1}},
         {},
         5,
         "public.b: source 7, restored missing"},
        {"left out on purpose", {{"public.a", 5}, {"s.\"Odd\"", 1}}, {"b"}, 5, ""},
        {"extra table",
         {{"public.a", 5}, {"public.b", 7}, {"s.\"Odd\"", 1}, {"public.z", 2}},
         {},
         5,
         "public.z: source missing, restored 2"},
        {"capped",
         {{"public.a", 0}, {"public.b", 0}, {"s.\"Odd\"", 0}},
         {},
         2,
         "public.a: source 5, restored 0; public.b: source 7, restored 0; … and 1 more"},
    };
    // An empty string means the counts agree.
    for (const auto& c : cases)
        EXPECT_EQ(CompareRowCounts(source, c.restored, c.leftOut, c.limit), c.expected) << c.what;
}

TEST(NewestVerifiedDumpTest, TakesTheNewestVerifiedRecordWhoseFileIsThere) {
    test::TempDir dir;
    const std::string older = dir.File("older.backup"), newer = dir.File("newer.backup");
    test::WriteBytes(older, "x");
    test::WriteBytes(newer, "y");
    auto rec = [](const std::string& type, const std::string& name, const std::string& file,
                  const std::string& verification) {
        RunRecord r;
        r.type = type;
        r.name = name;
        r.file = file;
        r.verification = verification;
        r.result = verification == "verified" ? "done" : "failed";
        return r;
    };
    // Only the first two records qualify: gone.backup has no file, the ".tmp" record is not
    // verified, the drill record is not a backup, and the MSSQL record has another type.
    const std::vector<RunRecord> records = {
        rec(kTypePgsql, "shop", older, "verified"),
        rec(kTypePgsql, "shop", newer, "verified"),
        rec(kTypePgsql, "shop", dir.File("gone.backup"), "verified"),
        rec(kTypePgsql, "shop", newer + ".tmp", "not verified"),
        rec(kTypePgsql, "shop", newer, kDrillVerification),
        rec(kTypePgsql, "SHOP", older, "verified"),
        rec(kTypeMssql, "shop", older, "verified"),
    };
    ASSERT_TRUE(NewestVerifiedDump(records, "shop"));
    // Of the two qualifying records, the later one in the list, "newer", is chosen.
    EXPECT_EQ(NewestVerifiedDump(records, "shop")->file, newer);
    // Name matching is case-sensitive, so "SHOP" finds only its own record.
    EXPECT_EQ(NewestVerifiedDump(records, "SHOP")->file, older);
    EXPECT_FALSE(NewestVerifiedDump(records, "other"));
    // A drill is no backup run: it does not stand in for the day's backup.
    RunRecord drill = rec(kTypePgsql, "shop", newer, kDrillVerification);
    drill.start = "2024-05-01T06:00:00";
    EXPECT_FALSE(RunRecordedSince({drill}, "2024-05-01T05:00"));
}

// ---- The real program against a real cluster ------------------------------------------------

constexpr const char* kLogin = "vorlund_driller";
// Every file the drill writes is checked not to hold this password.
constexpr const char* kPassword = "Drill-Pw-7";

using Result = test::ProgramResult;

class DrillProgramTest : public test::PgProgramTest {
  protected:
    // The base fixture creates the login with this password for the entry the tests list.
    DrillProgramTest() : PgProgramTest(kLogin, kPassword) {}
    void SetUp() override {
        PgProgramTest::SetUp();
        // The drill connects as this login and creates its scratch database, which needs CREATEDB.
        pg->Psql(std::string("ALTER ROLE ") + kLogin + " CREATEDB");
    }
    void TearDown() override {
        // Scratch databases left by a failing test are dropped here so they cannot affect the next
        // test.
        for (const std::string& name : Databases("vorlund_drill_")) pg->DropDatabase(name);
    }

    // A database with one table of `rows` rows (and one in another schema), readable by the
    // entry's login, in the backup list.
    void DrillDb(const std::string& name, int rows = 50) {
        // Beyond the sample table, a quoted mixed-case schema and table test that counts and
        // comparisons keep identifier quoting.
        SampleDb(name, rows);
        pg->Psql(
            "CREATE SCHEMA \"Odd Schema\"; CREATE TABLE \"Odd Schema\".\"Mixed\" (v int);"
            "INSERT INTO \"Odd Schema\".\"Mixed\" VALUES (1), (2);"
            "GRANT USAGE ON SCHEMA \"Odd Schema\" TO " +
                std::string(kLogin) + "; GRANT SELECT ON ALL TABLES IN SCHEMA \"Odd Schema\" TO " +
                kLogin + ";",
            PgDbNameArg(name));
        ListDatabase(name);
    }

    // The databases whose names begin with `prefix`.
    std::vector<std::string> Databases(const std::string& prefix) const {
        std::vector<std::string> names;
        // left(datname, n) = prefix matches on the first n characters exactly, so
        // "vorlund_drilx_keep" does not match "vorlund_drill_".
        const std::string out =
            pg->Psql("SELECT datname FROM pg_database WHERE left(datname, " +
                     std::to_string(prefix.size()) + ") = '" + prefix + "' ORDER BY 1");
        size_t start = 0;
        // psql prints one name per line. Each line is cut at '\n', empty lines are skipped, and a
        // last line without a newline is still taken; "a\nb\n" gives {"a", "b"}.
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            if (end > start) names.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }

    std::vector<RunRecord> Records() const {
        // Every run of the program appends a record here: one for --run-now and one for --drill.
        return ReadRunRecords(platform::DefaultEnv(), home + "/runs.jsonl");
    }
};

TEST_F(DrillProgramTest, GoodDumpDrillsCleanAndLeavesNoScratchDatabase) {
    DrillDb("drill_shop");
    ASSERT_EQ(Run("--run-now").status, 0);
    const Result r = Run("--drill");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tdrill_shop\tdone\t"));
    EXPECT_THAT(r.out, HasSubstr("drill_shop.backup"));
    EXPECT_THAT(Databases("vorlund_drill_"), ::testing::IsEmpty());
    EXPECT_THAT(LogText(), HasSubstr(kMsgDrillDone));
    const std::vector<RunRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    // The second record is the drill's, and its file is the backup's file, so the drill restored
    // the dump the backup run recorded.
    EXPECT_EQ(records[1].verification, kDrillVerification);
    EXPECT_EQ(records[1].result, "done");
    EXPECT_EQ(records[1].file, records[0].file);
    // The password stays out of everything the drill wrote.
    for (const char* file : {"/vorlund.LOG", "/vorlund.ERR", "/runs.jsonl", "/pg_drill.err"}) {
        // A file that was never written is skipped rather than failing the read.
        if (fs::exists(home + file)) {
            EXPECT_THAT(test::ReadBytes(home + file), Not(HasSubstr(kPassword))) << file;
        }
    }
}

TEST_F(DrillProgramTest, RowsAddedToTheSourceAfterTheDumpAreReported) {
    DrillDb("drill_grown", 50);
    ASSERT_EQ(Run("--run-now").status, 0);
    // Three rows are added after the dump, so the source has 53 and the restore 50.
    pg->Psql("INSERT INTO items VALUES (51, 'a'), (52, 'b'), (53, 'c');", "drill_grown");
    const Result r = Run("--drill");
    // Exit status 1 marks a failed drill.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("failed"));
    EXPECT_THAT(r.out, HasSubstr("public.items: source 53, restored 50"));
    // The other table agrees, so it is not listed.
    EXPECT_THAT(r.out, Not(HasSubstr("Mixed")));
    EXPECT_THAT(LogText(), HasSubstr(std::string(kMsgDrillFailed) + "public.items"));
    EXPECT_EQ(Records().back().result, "failed");
    EXPECT_THAT(Databases("vorlund_drill_"), ::testing::IsEmpty());
}

TEST_F(DrillProgramTest, SpoiltDumpsFailAndLeaveNoScratchDatabase) {
    struct Case {
        const char* what;
        bool updateDigests;  // the manifest and the run record are made to match the spoilt file
        const char* reason;
    } cases[] = {
        {"changed after the backup", false, "SHA-256 differs from MANIFEST.sha256"},
        {"spoilt before its digests were taken", true, "pg_restore exit code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrillDb("drill_spoilt", 2000);
        // The record file is cleared each pass, so Records().back() is this pass's backup.
        fs::remove(home + "/runs.jsonl");
        ASSERT_EQ(Run("--run-now").status, 0);
        const RunRecord backup = Records().back();
        const std::string bytes = test::ReadBytes(backup.file);
        // Half of the archive is kept, so the file is no longer a complete archive.
        test::WriteBytes(backup.file, bytes.substr(0, bytes.size() / 2));
        // In the second case the manifest and the record are rewritten with the truncated file's
        // digest. The digest check passes and the failure must come from pg_restore.
        if (c.updateDigests) {
            const std::string digest = Sha256File(backup.file);
            const fs::path file(backup.file);
            test::WriteBytes((file.parent_path() / kManifestFile).string(),
                             ManifestLine({file.filename().string(), digest}) + "\n");
            std::string records = test::ReadBytes(home + "/runs.jsonl");
            // The old digest text in the record file is swapped for the new one in place, leaving
            // the rest of the record unchanged.
            records.replace(records.find(backup.sha256), backup.sha256.size(), digest);
            test::WriteBytes(home + "/runs.jsonl", records);
        }
        const Result r = Run("--drill");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.reason));
        EXPECT_THAT(Databases("vorlund_drill_"), ::testing::IsEmpty());
    }
}

// The sweep before a drill drops only scratch databases a drill of this program folder made (its
// mark), each with a run-log row; a database that merely begins with the prefix (an archive, a
// listed source), or one marked by another folder's drill, is never touched.
TEST_F(DrillProgramTest, SweepDropsOnlyWhatThisFoldersDrillsMadeAndLogsEachDrop) {
    struct Case {
        const char* prefix;    // "DrillPrefix"; empty: the default
        const char* source;    // the listed database drilled
        const char* leftover;  // marked by this folder: dropped
        std::vector<const char*> kept;
    } cases[] = {
        {"",
         "drill_left",
         "vorlund_drill_leftover",
         {"vorlund_drill_archive", "vorlund_drill_other_folder", "vorlund_drilx_keep"}},
        {"prod", "prodb", "prod_leftover", {"prod_archive", "prod_other_folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        Param("DrillPrefix", c.prefix);
        DrillDb(c.source);
        fs::remove(home + "/runs.jsonl");
        ASSERT_EQ(Run("--run-now").status, 0);
        // The database is created owned by the login, and when a mark is given it is stored as the
        // database comment. An empty mark leaves the database unmarked.
        const auto create = [&](const std::string& name, const std::string& mark) {
            pg->Psql("CREATE DATABASE " + QuotePgIdent(name) + " OWNER " + kLogin);
            if (!mark.empty())
                pg->Psql("COMMENT ON DATABASE " + QuotePgIdent(name) + " IS " +
                         QuotePgLiteral(mark));
        };
        create(c.leftover, DrillScratchMark(home));
        for (const std::string name : c.kept) {
            const bool otherFolder = name.find("other_folder") != std::string::npos;
            create(name, otherFolder ? DrillScratchMark(home + "/elsewhere") : "");
        }
        const Result r = Run("--drill");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(Databases(c.leftover), ::testing::IsEmpty());
        EXPECT_THAT(LogText(), HasSubstr(std::string(kMsgDrillLeftoverDropped) + c.leftover));
        for (const std::string name : c.kept) {
            EXPECT_THAT(Databases(name), ::testing::ElementsAre(name));
            EXPECT_THAT(LogText(), Not(HasSubstr(kMsgDrillLeftoverDropped + name)));
            // Kept databases are dropped here because TearDown only removes names with the default
            // prefix.
            pg->DropDatabase(name);
        }
        // The source and the other listed databases are there; no scratch database is left.
        EXPECT_THAT(Databases(c.source), ::testing::Contains(c.source));
        // An empty DrillPrefix means the default prefix is in use.
        const std::string prefix = *c.prefix ? c.prefix : kDefaultDrillPrefix;
        EXPECT_THAT(Databases(prefix + c.source), ::testing::IsEmpty());
    }
}

TEST_F(DrillProgramTest, NameWithQuotesAndEqualsSignDrillsClean) {
    // Besides quotes and '=', the name contains " -d postgres", which would change the target
    // database if read as options.
    const std::string name = "o'brien \"x\"=y -d postgres";
    DrillDb(name);
    ASSERT_EQ(Run("--run-now").status, 0);
    const Result r = Run("--drill");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\tdone\t"));
    EXPECT_THAT(Databases("vorlund_drill_"), ::testing::IsEmpty());
    pg->DropDatabase(name);
}

TEST_F(DrillProgramTest, NoVerifiedDumpOrAnUnusablePrefixFails) {
    DrillDb("drill_none");
    struct Case {
        const char* what;
        std::string prefix;
        const char* reason;
    } cases[] = {
        {"no backup yet", "", "no verified dump"},
        {"prefix that is no identifier start", "x\"; DROP DATABASE drill_none; --",
         "is not usable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Param("DrillPrefix", c.prefix);
        const Result r = Run("--drill");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.reason));
        // In both cases the source database still exists, so neither failure reached a DROP.
        EXPECT_THAT(Databases("drill_none"), ::testing::ElementsAre("drill_none"));
    }
}

// The rows are counted by one statement per database, which psql builds from the table list and
// runs; a database with no tables at all gives that statement nothing to run. The restore runs
// with the jobs of "RestoreJobs" (or one).
TEST_F(DrillProgramTest, EveryTableIsCountedWithOneOrSeveralRestoreJobs) {
    DrillDb("drill_jobs");
    // The table name has a space and an embedded double quote, doubled inside the quoted
    // identifier.
    pg->Psql(
        "CREATE TABLE \"we ird\"\"q\" (v int); INSERT INTO \"we ird\"\"q\" VALUES (1);"
        "GRANT SELECT ON \"we ird\"\"q\" TO " +
            std::string(kLogin),
        "drill_jobs");
    // drill_bare has no tables and is owned by the login. It is listed and backed up only after
    // drill_jobs has been tested.
    pg->CreateDatabase("drill_bare");
    pg->Psql(std::string("ALTER DATABASE drill_bare OWNER TO ") + kLogin);
    ListDatabase("drill_jobs");
    ASSERT_EQ(Run("--run-now").status, 0);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("RestoreJobs=") + jobs);
        Param("RestoreJobs", jobs);
        Result r = Run("--drill");
        EXPECT_EQ(r.status, 0) << r.out;
        // The dump still holds one row, so the second drill sees source 2 and restored 1.
        pg->Psql("INSERT INTO \"we ird\"\"q\" VALUES (2);", "drill_jobs");
        r = Run("--drill");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr("public.\"we ird\"\"q\": source 2, restored 1"));
        // The extra row is removed so the next job count starts from the state the dump holds.
        pg->Psql("DELETE FROM \"we ird\"\"q\" WHERE v = 2;", "drill_jobs");
    }
    // No statement file is left in the program folder after the drills.
    EXPECT_FALSE(fs::exists(home + "/pg_drill.sql"));

    ListDatabase("drill_bare");
    ASSERT_EQ(Run("--run-now").status, 0);
    const Result bare = Run("--drill");
    EXPECT_EQ(bare.status, 0) << bare.out;
    // A database with no tables still drills to "done".
    EXPECT_THAT(bare.out, HasSubstr("PGSQL\tdrill_bare\tdone\t"));
    EXPECT_THAT(Databases("vorlund_drill_"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vorlund
