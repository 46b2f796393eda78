// The metrics file of the daily run: read back after real runs of the program (--run-now),
// and the state that keeps the last verified backup across runs.
#include "jobs/metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/pg_cluster.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The samples of a text-format file: "name{labels}" -> value; comment lines checked apart.
std::map<std::string, std::string> Samples(const std::string& text) {
    // Each sample line is split at its last space, so label values that contain spaces, such as
    // "odd \"one\"" or "00:00:00 =>", stay in the key. For example `a{name="x y"} 4` gives key
    // `a{name="x y"}` and value "4". A repeated key keeps the later value.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and the "# HELP" and "# TYPE" lines are skipped, so tests check those lines
        // with HasSubstr on the raw text instead.
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.rfind(' ');
        out[line.substr(0, space)] = line.substr(space + 1);
    }
    return out;
}

TEST(MetricsTextTest, LabelValuesAreEscapedAndEveryFamilyHasHelpAndType) {
    MetricsState state;
    // The positional EntryMetrics fields are traced by the assertions in the next test: the second
    // is lastVerifiedSize, the third lastDuration, the fourth lastDone and the fifth lastRunTime.
    // The name holds a quote, a literal backslash followed by n, and a real newline.
    state[{"PGSQL", "we\"ird\\na\nme"}] = EntryMetrics{1700000000, 4096, 7, true, 1700000001};
    const std::string text = MetricsText(state, {{"PGSQL", "we\"ird\\na\nme"}});
    EXPECT_THAT(text, HasSubstr("vorlund_backup_last_verified_size_bytes{type=\"PGSQL\","
                                "name=\"we\\\"ird\\\\na\\nme\"} 4096\n"));
    // Each of the five families must carry both a HELP line and a TYPE line declaring a gauge.
    for (const char* family :
         {"vorlund_backup_last_verified_timestamp_seconds",
          "vorlund_backup_last_verified_size_bytes", "vorlund_backup_last_duration_seconds",
          "vorlund_backup_last_success", "vorlund_backup_last_run_timestamp_seconds"}) {
        EXPECT_THAT(text, HasSubstr(std::string("# TYPE ") + family + " gauge\n"));
        EXPECT_THAT(text, HasSubstr(std::string("# HELP ") + family + " "));
    }
}

TEST(MetricsStateTest, RoundTripsAndDropsDamagedLines) {
    MetricsState state;
    state[{"MSSQL", "zel01"}] = EntryMetrics{1, 2, 3, false, 4};
    // Names come back exactly: a changed name would be another entry, missing from the file.
    state[{"PGSQL", "tab\there"}] = EntryMetrics{5, 6, 7, true, 8};
    // A CR or LF in a name must be escaped by SerialiseMetricsState, or the parser would read the
    // line as two damaged lines.
    state[{"PGSQL", "line\r\nbreak"}] = EntryMetrics{9, 10, 11, true, 12};
    state[{"MDB", "C:\\db\\n.mdb"}] = EntryMetrics{13, 14, 15, false, 16};
    const MetricsState back =
        ParseMetricsState(SerialiseMetricsState(state) + "garbage line\nA\tB\tx\t1\t2\t1\t3\n");
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back.at({"MSSQL", "zel01"}).lastRunTime, 4);
    EXPECT_EQ(back.at({"PGSQL", "tab\there"}).lastVerifiedSize, 6u);
    EXPECT_TRUE(back.at({"PGSQL", "tab\there"}).lastDone);
    EXPECT_EQ(back.at({"PGSQL", "line\r\nbreak"}).lastRunTime, 12);
    EXPECT_EQ(back.at({"MDB", "C:\\db\\n.mdb"}).lastDuration, 15);
}

TEST(MetricsStateTest, FailedRunKeepsTheLastVerifiedBackup) {
    test::TempDir dir;
    // The Done outcome sets the verified time and size. The Failed outcome a day later may change
    // only the duration, the success flag and the run time.
    BackupOutcome done{"PGSQL", "shop", BackupResult::Done, true};
    done.size = 12345;
    done.seconds = 9;
    RecordEntryMetrics(platform::DefaultEnv(), dir.Str(), done,
                       LocalTime::Make(2026, 3, 1, 2, 0, 0));
    BackupOutcome failed{"PGSQL", "shop", BackupResult::Failed, true};
    failed.seconds = 2;
    RecordEntryMetrics(platform::DefaultEnv(), dir.Str(), failed,
                       LocalTime::Make(2026, 3, 2, 2, 0, 0));
    const std::string out = dir.File("prom");
    fs::create_directories(out);
    // Samples are written only for the keys of the outcomes passed here. Their values come from
    // the state kept under dir.Str() by the two RecordEntryMetrics calls.
    WriteMetricsFile(platform::DefaultEnv(), out, dir.Str(), {failed});
    const auto samples = Samples(test::ReadBytes(out + "/vorlund.prom"));
    const std::string labels = "{type=\"PGSQL\",name=\"shop\"}";
    // The verified time is that of the Done run, not the later Failed run.
    EXPECT_EQ(samples.at("vorlund_backup_last_verified_timestamp_seconds" + labels),
              std::to_string(EpochSeconds(LocalTime::Make(2026, 3, 1, 2, 0, 0))));
    EXPECT_EQ(samples.at("vorlund_backup_last_verified_size_bytes" + labels), "12345");
    // The duration comes from the failed run (2 s), not the verified one (9 s).
    EXPECT_EQ(samples.at("vorlund_backup_last_duration_seconds" + labels), "2");
    EXPECT_EQ(samples.at("vorlund_backup_last_success" + labels), "0");
    EXPECT_EQ(samples.at("vorlund_backup_last_run_timestamp_seconds" + labels),
              std::to_string(EpochSeconds(LocalTime::Make(2026, 3, 2, 2, 0, 0))));
    // Only the file itself, no temporary left for the collector to read.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    // The file must be readable by others, so a collector running as another user can read it.
    EXPECT_EQ(fs::status(out + "/vorlund.prom").permissions() & fs::perms::others_read,
              fs::perms::others_read);
}

// Off-site copies show per entry and target: a failed copy keeps the target's last verified
// time, and the state file keeps them across runs.
TEST(MetricsStateTest, OffsiteCopiesShowPerTarget) {
    test::TempDir dir;
    BackupOutcome first{"PGSQL", "shop", BackupResult::Done, true};
    // The fourth field is true only for the s3 copy of the first run. That copy's target gets a
    // verified time, while the sftp target never does.
    first.offsiteCopies = {{"s3://b/p/h/d1/shop.backup.age", 10, "", true, "s3://b/p"},
                           {"sftp://u@v:22/s/h/d1/shop.backup.age", 0, "", false, "sftp://u@v/s"}};
    RecordEntryMetrics(platform::DefaultEnv(), dir.Str(), first,
                       LocalTime::Make(2026, 3, 1, 2, 0, 0));
    BackupOutcome second{"PGSQL", "shop", BackupResult::Done, true};
    // The second run reports only the s3 target, and that copy fails. The sftp target must still
    // appear, read from the state file.
    second.offsiteCopies = {{"s3://b/p/h/d2/shop.backup.age", 0, "", false, "s3://b/p"}};
    RecordEntryMetrics(platform::DefaultEnv(), dir.Str(), second,
                       LocalTime::Make(2026, 3, 2, 2, 0, 0));
    const std::string out = dir.File("prom");
    fs::create_directories(out);
    WriteMetricsFile(platform::DefaultEnv(), out, dir.Str(), {second});
    const auto samples = Samples(test::ReadBytes(out + "/vorlund.prom"));
    const std::string s3 = "{type=\"PGSQL\",name=\"shop\",target=\"s3://b/p\"}";
    const std::string sftp = "{type=\"PGSQL\",name=\"shop\",target=\"sftp://u@v/s\"}";
    EXPECT_EQ(samples.at("vorlund_offsite_last_success" + s3), "0");
    // The s3 target keeps the verified time from the first run even though its latest copy failed.
    EXPECT_EQ(samples.at("vorlund_offsite_last_verified_timestamp_seconds" + s3),
              std::to_string(EpochSeconds(LocalTime::Make(2026, 3, 1, 2, 0, 0))));
    EXPECT_EQ(samples.at("vorlund_offsite_last_success" + sftp), "0");
    // A target that never had a verified copy shows zero as its verified time.
    EXPECT_EQ(samples.at("vorlund_offsite_last_verified_timestamp_seconds" + sftp), "0");
    // The entry's own line and its targets' lines read back as written.
    const MetricsState state = ParseMetricsState(
        SerialiseMetricsState(ParseMetricsState(test::ReadBytes(dir.File("metrics.state")))));
    ASSERT_EQ(state.at({"PGSQL", "shop"}).offsite.size(), 2u);
    // The entry's own verified time moves to the second run, because that backup was Done even
    // though its s3 copy failed.
    EXPECT_EQ(state.at({"PGSQL", "shop"}).lastVerifiedTime,
              EpochSeconds(LocalTime::Make(2026, 3, 2, 2, 0, 0)));
}

// Drills show only for entries that had one, and outlive the backups after them; a state file
// written before drills were counted still reads.
TEST(MetricsStateTest, DrillOfAnEntryShowsBesideItsBackups) {
    test::TempDir dir;
    // The state line is written in the layout without drill fields: type, name, then five numbers.
    // It must still parse, and its fifth number, 4, is read back as the run time below.
    test::WriteBytes(dir.File("metrics.state"), "MDB\told\t1\t2\t3\t1\t4\n");
    BackupOutcome drilled{"PGSQL", "shop", BackupResult::Failed, true};
    // The drill is recorded a day before the backup. It must still be shown after
    // RecordEntryMetrics has updated the same entry.
    RecordDrillMetrics(platform::DefaultEnv(), dir.Str(), drilled,
                       LocalTime::Make(2026, 3, 1, 3, 0, 0));
    BackupOutcome done{"PGSQL", "shop", BackupResult::Done, true};
    done.size = 777;
    RecordEntryMetrics(platform::DefaultEnv(), dir.Str(), done,
                       LocalTime::Make(2026, 3, 2, 2, 0, 0));
    const std::string out = dir.File("prom");
    fs::create_directories(out);
    WriteMetricsFile(platform::DefaultEnv(), out, dir.Str(),
                     std::vector<MetricsKey>{{"PGSQL", "shop"}, {"MDB", "old"}});
    const std::string text = test::ReadBytes(out + "/vorlund.prom");
    const auto samples = Samples(text);
    const std::string shop = "{type=\"PGSQL\",name=\"shop\"}";
    EXPECT_EQ(samples.at("vorlund_drill_last_success" + shop), "0");
    EXPECT_EQ(samples.at("vorlund_drill_last_timestamp_seconds" + shop),
              std::to_string(EpochSeconds(LocalTime::Make(2026, 3, 1, 3, 0, 0))));
    EXPECT_EQ(samples.at("vorlund_backup_last_verified_size_bytes" + shop), "777");
    const std::string old = "{type=\"MDB\",name=\"old\"}";
    EXPECT_EQ(samples.at("vorlund_backup_last_run_timestamp_seconds" + old), "4");
    // An entry that never had a drill gets no drill samples at all.
    EXPECT_EQ(samples.count("vorlund_drill_last_success" + old), 0u);
    for (const char* family :
         {"vorlund_drill_last_success", "vorlund_drill_last_timestamp_seconds"}) {
        // The drill families are declared as gauges, like the backup families.
        EXPECT_THAT(text, HasSubstr(std::string("# TYPE ") + family + " gauge\n"));
    }
}

// The real program: a run with an entry no engine takes writes the file with that entry's
// failure, named and labelled as the collector expects.
TEST(MetricsRunTest, RunNowWritesTheFileOfTheRun) {
    test::ProgramHome program;
    const std::string prom = program.dir.File("textfile");
    fs::create_directories(prom);
    program.Param("MetricsDir", prom);
    // No engine handles the ORACLE type, so the run fails for this entry. The quotes in the name
    // exercise label escaping.
    program.List({BackupEntry{"ORACLE", "odd \"one\"", "", ""}});
    // Exit status 1 marks a run in which an entry failed.
    EXPECT_EQ(program.Run("--run-now").status, 1);

    const auto samples = Samples(test::ReadBytes(prom + "/vorlund.prom"));
    const std::string labels = "{type=\"ORACLE\",name=\"odd \\\"one\\\"\"}";
    EXPECT_EQ(samples.at("vorlund_backup_last_success" + labels), "0");
    // An entry that was never verified reports zero for both its verified time and its size.
    EXPECT_EQ(samples.at("vorlund_backup_last_verified_timestamp_seconds" + labels), "0");
    EXPECT_EQ(samples.at("vorlund_backup_last_verified_size_bytes" + labels), "0");
    // Only the presence of the duration sample is checked, not its value.
    EXPECT_EQ(samples.count("vorlund_backup_last_duration_seconds" + labels), 1u);
    // The state file is kept in the program home, not in MetricsDir.
    EXPECT_TRUE(fs::exists(program.home + "/metrics.state"));
}

// A name holding CR, LF and ESC, as a list file edited by hand may: each line of the run log
// and of the terminal stays one line, with the name shown escaped, and the metrics file holds
// the entry beside the others.
TEST(MetricsRunTest, ControlCharactersInANameAreShownEscapedAndTheEntryIsKept) {
    test::ProgramHome program;
    const std::string prom = program.dir.File("textfile");
    fs::create_directories(prom);
    program.Param("MetricsDir", prom);
    // The name holds a CR and LF followed by text laid out like the start of a log line, and ends
    // with an ESC sequence.
    const std::string name = "evil\r\n1999-01-01 00:00:00 => 備份完成\x1b[2J";
    program.List({BackupEntry{"ORACLE", name, "", ""}, BackupEntry{"ORACLE", "plain", "", ""}});
    const test::ProgramResult run = program.Run("--run-now");
    EXPECT_EQ(run.status, 1);
    const test::ProgramResult list = program.Run("--list");
    EXPECT_EQ(list.status, 0);

    // This is the escaped form that every output must contain in place of the raw control
    // characters.
    const std::string shown = "evil\\r\\n1999-01-01 00:00:00 => 備份完成\\x1b[2J";
    const std::string log = test::ReadBytes(program.home + "/vorlund.LOG");
    for (const std::string* text : {&run.out, &list.out, &log}) {
        EXPECT_THAT(*text, HasSubstr(shown));
        // No raw ESC may reach the terminal output or the log.
        EXPECT_EQ(text->find('\x1b'), std::string::npos);
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            // A line starting with the forged prefix would mean the LF had been written raw,
            // splitting one entry line in two.
            EXPECT_FALSE(line.rfind("1999-01-01", 0) == 0) << "forged line: " << line;
            // One trailing CR is allowed, because lines may end in CRLF. Any other CR is a raw
            // character from the name.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        }
    }

    const auto samples = Samples(test::ReadBytes(prom + "/vorlund.prom"));
    // The other entry must still be written beside the one with the odd name.
    EXPECT_EQ(samples.count("vorlund_backup_last_success{type=\"ORACLE\",name=\"plain\"}"), 1u);
    // The label holds the name in its shown form, with the text format's own escaping applied on
    // top of it.
    EXPECT_EQ(samples.count("vorlund_backup_last_success{type=\"ORACLE\",name=\"evil\\\\r\\n"
                            "1999-01-01 00:00:00 => 備份完成\\\\x1b[2J\"}"),
              1u)
        << test::ReadBytes(prom + "/vorlund.prom");
}

TEST(MetricsRunTest, NoMetricsDirWritesNoFiles) {
    test::ProgramHome program;
    program.List({BackupEntry{"ORACLE", "odd", "", ""}});
    program.Run("--run-now");
    // Without a MetricsDir setting, the run writes neither the metrics file nor the state file.
    EXPECT_FALSE(fs::exists(program.home + "/metrics.state"));
}

// A real verified PostgreSQL backup, then a failed run of the same entry: the file tells the
// time and the size of the backup on disk, and the failure after it.
TEST(MetricsRunTest, VerifiedBackupThenFailureAsTheRunsRecordedThem) {
    test::PgCluster& pg = test::PgCluster::Shared();
    // The role needs login rights and SELECT on the table so the first run can back up and verify.
    // Changing its password later is what makes the second run fail.
    pg.CreateRole("vorlund_metrics", "Metrics-Pw-1");
    pg.CreateDatabase("metricsdb");
    pg.Psql(
        "CREATE TABLE t (id int); INSERT INTO t SELECT generate_series(1, 100);"
        "GRANT SELECT ON t TO vorlund_metrics;",
        "metricsdb");
    test::ProgramHome program;
    const std::string prom = program.dir.File("textfile");
    fs::create_directories(prom);
    program.UseCluster(pg);
    program.Param("MetricsDir", prom);
    program.List({BackupEntry{kTypePgsql, "metricsdb", "vorlund_metrics", "Metrics-Pw-1"}});
    const test::ProgramResult firstRun = program.Run("--run-now");
    ASSERT_EQ(firstRun.status, 0) << firstRun.out;

    std::uintmax_t size = 0;
    // The expected size is that of the metricsdb.backup file actually written under the backup
    // folder.
    for (const auto& e : fs::recursive_directory_iterator(program.bak))
        if (e.is_regular_file() && e.path().filename() == "metricsdb.backup") size = e.file_size();
    ASSERT_GT(size, 0u);
    const std::string labels = "{type=\"PGSQL\",name=\"metricsdb\"}";
    auto first = Samples(test::ReadBytes(prom + "/vorlund.prom"));
    EXPECT_EQ(first.at("vorlund_backup_last_success" + labels), "1");
    EXPECT_EQ(first.at("vorlund_backup_last_verified_size_bytes" + labels), std::to_string(size));
    const std::string verifiedAt =
        first.at("vorlund_backup_last_verified_timestamp_seconds" + labels);
    // On a successful run, the verified time and the run time are the same value.
    EXPECT_EQ(verifiedAt, first.at("vorlund_backup_last_run_timestamp_seconds" + labels));
    // A zero or unset timestamp would fail this bound.
    EXPECT_GT(std::stoll(verifiedAt), 1600000000LL);

    // The next run cannot log in: the verified backup of the first run stays the last one.
    pg.Psql("ALTER ROLE vorlund_metrics PASSWORD 'changed-elsewhere'");
    EXPECT_EQ(program.Run("--run-now").status, 1);
    auto second = Samples(test::ReadBytes(prom + "/vorlund.prom"));
    EXPECT_EQ(second.at("vorlund_backup_last_success" + labels), "0");
    // The failed run leaves the verified time and size exactly as the first run recorded them.
    EXPECT_EQ(second.at("vorlund_backup_last_verified_timestamp_seconds" + labels), verifiedAt);
    EXPECT_EQ(second.at("vorlund_backup_last_verified_size_bytes" + labels), std::to_string(size));
}

}  // namespace
}  // namespace vorlund
