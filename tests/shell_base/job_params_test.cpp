/*
 * Tests how InitParam fills a JobParams from the "Param" section of a test::ProgramFolder's
 * settings, which defaults it falls back to, how it trims values and reads Y/N switches, and what
 * it writes back to the settings and the run log. Each test sets keys with SetParam first, then
 * calls InitParam through a context aimed at the JobParams to be checked, then inspects fields,
 * stored values and LogText. The check-box handlers SetNoStoreDD and SetHideInTray are tested on
 * their own, since they write the store without InitParam.
 */
#include "shell_base/job_params.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell_base/globals.h"
#include "support/program_folder.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;

class JobParamsTest : public ::testing::Test {
  protected:
    // Reads the raw stored text of a "Param" key, so a test sees what was written back rather than
    // the parsed field.
    std::string Ini(const std::string& key) { return folder.Settings().Read("Param", key); }
    test::ProgramFolder folder;
    JobParams params;
};

TEST_F(JobParamsTest, NoSettingsFileGivesDefaultsAndWritesBackTheTwoSwitches) {
    // With no keys set, InitParam writes "Y" back for HideForm and NoStoreDD, while the other
    // settings stay unwritten.
    InitParam(folder.ContextWith(params));
    EXPECT_FALSE(params.sideJobsOn);
    EXPECT_TRUE(params.hideInTray);
    EXPECT_TRUE(params.hideInTrayNextStart);
    EXPECT_TRUE(params.skipBranchData);
    EXPECT_EQ(params.backupTime, "05:00");
    EXPECT_EQ(params.backupFolder, platform::DefaultBackupFolder());
    EXPECT_EQ(params.secondBackupFolder, "");
    EXPECT_EQ(params.logFolder, folder.Path());
    EXPECT_EQ(params.rebootTime, "");
    EXPECT_EQ(params.pgHost, "localhost");
    EXPECT_EQ(params.pgPort, "5432");
    // The side jobs are not configured on this system unless the settings say so.
    EXPECT_EQ(params.zuzaDozuServer, "");
    EXPECT_EQ(params.zuzaDozuConnect, "");
    EXPECT_EQ(params.sourceRoot, "");
    EXPECT_TRUE(params.sourceDirs.empty());
    EXPECT_EQ(Ini("HideForm"), "Y");
    EXPECT_EQ(Ini("NoStoreDD"), "Y");
    // Each logged setting is one "=> Key=value" line ending in CRLF, and an empty RebootTime is
    // still logged.
    EXPECT_THAT(folder.LogText(), HasSubstr("=> BackupTime=05:00\r\n"));
    EXPECT_THAT(folder.LogText(), HasSubstr("=> RebootTime=\r\n"));
}

TEST_F(JobParamsTest, ValuesAreReadWithTheirCaseAndTrimRules) {
    folder.SetParam("BackupLW", "y");
    folder.SetParam("HideForm", "n");
    // "x" is neither y nor n: skipBranchData stays on and the stored value is rewritten as "Y".
    folder.SetParam("NoStoreDD", "x");
    // A value of only spaces trims to empty and falls back to the default, here "05:00" and the
    // platform's backup folder.
    folder.SetParam("BackupTime", "   ");
    folder.SetParam("BackupPath", "   ");
    folder.SetParam("BackupPath2", "/mnt/copy");
    folder.SetParam("LogPath", "  /var/log/v  ");
    folder.SetParam("PG_Dump", "/nowhere/pg_dump");
    folder.SetParam("SQLDMO", "/opt/x.so");
    folder.SetParam("RebootTime", " 04:30 ");
    folder.SetParam("PGPort", "6543");
    InitParam(folder.ContextWith(params));
    EXPECT_TRUE(params.sideJobsOn);
    EXPECT_FALSE(params.hideInTray);
    // The next-start switch is read from the same stored HideForm value as the current one.
    EXPECT_FALSE(params.hideInTrayNextStart);
    EXPECT_EQ(Ini("HideForm"), "n");  // a cleared box writes nothing
    EXPECT_TRUE(params.skipBranchData);
    EXPECT_EQ(Ini("NoStoreDD"), "Y");
    EXPECT_EQ(params.backupTime, "05:00");
    EXPECT_EQ(params.backupFolder, platform::DefaultBackupFolder());
    EXPECT_EQ(params.secondBackupFolder, "/mnt/copy");
    EXPECT_EQ(params.logFolder, "/var/log/v");
    EXPECT_EQ(params.pgDumpPath, "/nowhere/pg_dump");  // taken unchecked
    EXPECT_EQ(params.sqlServerDriver, "/opt/x.so");
    EXPECT_EQ(params.rebootTime, "04:30");
    EXPECT_EQ(params.pgPort, "6543");
    EXPECT_THAT(folder.LogText(), HasSubstr("=> RebootTime=04:30\r\n"));
}

TEST_F(JobParamsTest, SideJobSettings) {
    folder.SetParam("ZuzaDozuServer", " cs-server ");
    folder.SetParam("ZuzaDozuConnect", "DRIVER={PostgreSQL Unicode};SERVER=h;");
    folder.SetParam("SourceRoot", " /mnt/bak/_BackupC/BakSou ");
    // Split at '|' with each piece trimmed and empty pieces dropped, so the "||" and the trailing
    // "| " add nothing while the inner space of "/srv/VA 35" is kept.
    folder.SetParam("SourceDirs", " /srv/ZEL | /srv/VA 35||/srv/Tavrin| ");
    InitParam(folder.ContextWith(params));
    EXPECT_EQ(params.zuzaDozuServer, "cs-server");
    EXPECT_EQ(params.zuzaDozuConnect, "DRIVER={PostgreSQL Unicode};SERVER=h;");
    EXPECT_EQ(params.sourceRoot, "/mnt/bak/_BackupC/BakSou");
    EXPECT_EQ(params.sourceDirs,
              (std::vector<std::string>{"/srv/ZEL", "/srv/VA 35", "/srv/Tavrin"}));
    EXPECT_TRUE(SplitSourceDirs("").empty());
    EXPECT_TRUE(SplitSourceDirs(" | ").empty());
    EXPECT_EQ(SplitSourceDirs("/a"), std::vector<std::string>{"/a"});
}

// "ParallelBackups": 1 unless a whole number from 1 is set; a number past the cap is the cap.
TEST_F(JobParamsTest, ParallelBackupsIsOneUnlessSetAndCapped) {
    const struct {
        const char* setting;
        int expected;
    } cases[] = {{"", 1},    {"2", 2},   {" 8 ", 8},
                 {"0", 1},   {"-3", 1},  {"two", 1},
                 {"1.5", 1}, {"64", 64}, {"500", kMaxParallelBackups}};
    // Each case overwrites the same key and reads into a fresh JobParams, so no value carries
    // over: " 8 " trims to 8, "1.5" is not whole and gives 1, "64" stays 64, and "500" gives
    // kMaxParallelBackups.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        folder.SetParam("ParallelBackups", c.setting);
        JobParams fresh;
        InitParam(folder.ContextWith(fresh));
        EXPECT_EQ(fresh.parallelBackups, c.expected);
    }
}

TEST_F(JobParamsTest, EmptyPgDumpTakesTheFirstExistingCandidate) {
    InitParam(folder.ContextWith(params));
    std::string expected;
    // Expected is the first candidate that exists on this machine, or empty when none does, so the
    // test holds with or without the dump program installed.
    for (const auto& c : platform::PgDumpCandidates()) {
        if (access(c.c_str(), F_OK) == 0) {
            expected = c;
            break;
        }
    }
    EXPECT_EQ(params.pgDumpPath, expected);
}

TEST_F(JobParamsTest, CheckBoxHandlersWriteYAndN) {
    SetNoStoreDD(params, folder.Settings(), true);
    EXPECT_EQ(Ini("NoStoreDD"), "Y");
    SetNoStoreDD(params, folder.Settings(), false);
    EXPECT_EQ(Ini("NoStoreDD"), "N");
    SetHideInTray(params, folder.Settings(), false);
    EXPECT_EQ(Ini("HideForm"), "N");
    EXPECT_TRUE(params.hideInTray);  // takes effect at the next start
}

}  // namespace
}  // namespace vorlund
