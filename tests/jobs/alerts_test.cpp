// Alerts of the daily run: the real program (--run-now) with a failing entry tells an SMTP sink
// and an HTTP listener (test fakes on loopback); unreachable targets are logged and the run
// still ends; the SMTP password shows up nowhere but in the AUTH exchange.
#include "jobs/alerts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/overdue.h"
#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "support/alert_sinks.h"
#include "support/build_paths.h"
#include "support/program_folder.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSmtpPassword = "Sm7p-Secret!";

using Result = test::ProgramResult;

class AlertRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = dir.File("home");
        fs::create_directories(home);
        Param("BackupPath", dir.File("bak"));
        fs::create_directories(dir.File("bak"));
        Param("HideForm", "N");
        // An entry no engine takes: a real failed entry without any database server.
        BackupList list;
        list.Append(BackupEntry{"ORACLE", "odd", "", ""});
        test::WriteBytes(home + "/DBBakList.txt", SerialiseBackupList(list));
    }

    void Param(const std::string& key, const std::string& value) {
        WriteINI(platform::DefaultEnv(), home + "/vorlund.INI", "Param", key, value);
    }

    void Targets(int smtpPort, const std::string& webhook) {
        Param("AlertWebhook", webhook);
        Param("SmtpServer", "127.0.0.1");
        Param("SmtpPort", std::to_string(smtpPort));
        Param("SmtpFrom", "vorlund@host.test");
        Param("SmtpTo", "ops@x.test; dba@x.test");
        Param("SmtpUser", "backup");
        // The default scrambling key: the same as the program's.
        std::string hex;
        for (unsigned char ch : Encrypt(kSmtpPassword, kDefaultScrambleKey)) {
            hex += "0123456789abcdef"[ch >> 4];
            hex += "0123456789abcdef"[ch & 15];
        }
        Param("SmtpPassword", hex);
    }

    Result RunNow() {
        return test::RunCapturing({VORLUND_EXECUTABLE, "--home", home, "--run-now"},
                                  dir.File("run.out"));
    }

    // Every file in the program folder but the settings (which hold the webhook's URL), as
    // one text: the logs and whatever else the run wrote.
    std::string AllFiles() const {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (e.is_regular_file() && e.path().filename() != "vorlund.INI")
                all += test::ReadBytes(e.path().string());
        return all;
    }

    test::TempDir dir;
    std::string home;
};

TEST_F(AlertRunTest, FailedEntrySendsOneMailAndOnePostWithItsFields) {
    test::SmtpSinkFake smtp;
    test::HttpListenerFake http;
    Targets(smtp.Port(), http.Url("/hook?token=abc"));
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1);

    ASSERT_EQ(http.Requests().size(), 1u);
    const auto post = http.Requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/hook?token=abc");
    EXPECT_THAT(post.body, HasSubstr("\"type\":\"ORACLE\""));
    EXPECT_THAT(post.body, HasSubstr("\"name\":\"odd\""));
    EXPECT_THAT(post.body, HasSubstr("\"result\":\"no engine\""));
    EXPECT_THAT(post.body, HasSubstr("\"reason\":\"no engine for this type\""));
    EXPECT_THAT(post.body, HasSubstr("\"host\":\"" + platform::ComputerName() + "\""));
    EXPECT_THAT(post.body, HasSubstr("\"time\":\""));

    ASSERT_EQ(smtp.Mails().size(), 1u);
    const auto mail = smtp.Mails()[0];
    EXPECT_EQ(mail.from, "<vorlund@host.test>");
    EXPECT_THAT(mail.to, ::testing::ElementsAre("<ops@x.test>", "<dba@x.test>"));
    EXPECT_THAT(mail.data, HasSubstr("Name: odd"));
    EXPECT_THAT(mail.data, HasSubstr("Result: no engine"));
    EXPECT_EQ(smtp.AuthUser(), "backup");
    EXPECT_EQ(smtp.AuthPassword(), kSmtpPassword);

    // The password: only inside the AUTH exchange, never in the rest of the session, the
    // program's output or any file of its folder.
    for (const auto& line : smtp.Transcript()) EXPECT_THAT(line, Not(HasSubstr(kSmtpPassword)));
    EXPECT_THAT(r.out, Not(HasSubstr(kSmtpPassword)));
    EXPECT_THAT(AllFiles(), Not(HasSubstr(kSmtpPassword)));
    EXPECT_THAT(AllFiles(), Not(HasSubstr("token=abc")));
}

// A failed restore drill (here: a PGSQL entry without any verified backup, so no server is
// needed) is alerted with the result "drill failed"; the ORACLE entry is not drilled.
TEST_F(AlertRunTest, FailedDrillSendsItsOwnAlert) {
    BackupList list;
    list.Append(BackupEntry{"ORACLE", "odd", "", ""});
    list.Append(BackupEntry{kTypePgsql, "shop", "bdgj", ""});
    test::WriteBytes(home + "/DBBakList.txt", SerialiseBackupList(list));
    test::SmtpSinkFake smtp;
    test::HttpListenerFake http;
    Targets(smtp.Port(), http.Url("/hook"));
    platform::ProcessSpec launch;
    launch.argv = {VORLUND_EXECUTABLE, "--home", home, "--drill"};
    launch.stdoutFile = dir.File("drill.out");
    launch.mergeStderr = true;
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), launch), 1);

    ASSERT_EQ(http.Requests().size(), 1u);
    const std::string body = http.Requests()[0].body;
    EXPECT_THAT(body, HasSubstr("\"name\":\"shop\""));
    EXPECT_THAT(body, HasSubstr("\"result\":\"drill failed\""));
    EXPECT_THAT(body, HasSubstr("\"reason\":\"no verified dump\""));
    ASSERT_EQ(smtp.Mails().size(), 1u);
    EXPECT_THAT(smtp.Mails()[0].data,
                HasSubstr("Result: drill failed\r\nReason: no verified dump"));
}

TEST_F(AlertRunTest, SummaryComesOnceAtTheEndWhenSwitchedOn) {
    test::SmtpSinkFake smtp;
    test::HttpListenerFake http;
    Targets(smtp.Port(), http.Url());
    Param("AlertSummary", "Y");
    RunNow();
    ASSERT_EQ(http.Requests().size(), 2u);
    EXPECT_THAT(http.Requests()[1].body, HasSubstr("\"result\":\"summary\""));
    EXPECT_THAT(http.Requests()[1].body, HasSubstr("0 of 1 backed up"));
    ASSERT_EQ(smtp.Mails().size(), 2u);
    EXPECT_THAT(smtp.Mails()[1].data, HasSubstr("ORACLE odd: no engine"));
}

TEST_F(AlertRunTest, OverdueEntrySendsOneAlertWithTheRowTextAsReason) {
    test::SmtpSinkFake smtp;
    test::HttpListenerFake http;
    Targets(smtp.Port(), http.Url());
    // The entry's last verified backup is long gone stale: the start-up's check reports it
    // before the run (whose own failure is the second alert).
    RunRecord old;
    old.start = old.end = "2020-01-06T05:00:00";
    old.type = "ORACLE";
    old.name = "odd";
    old.result = "done";
    old.verification = "verified";
    test::WriteBytes(home + "/runs.jsonl", RunRecordLine(old) + "\n");
    RunNow();

    ASSERT_EQ(http.Requests().size(), 2u);
    const std::string body = http.Requests()[0].body;
    EXPECT_THAT(body, HasSubstr("\"type\":\"ORACLE\""));
    EXPECT_THAT(body, HasSubstr("\"name\":\"odd\""));
    EXPECT_THAT(body, HasSubstr("\"result\":\"overdue\""));
    EXPECT_THAT(body, HasSubstr("\"reason\":\"" + OverdueText(26) + "\""));
    EXPECT_THAT(http.Requests()[1].body, HasSubstr("\"result\":\"no engine\""));

    ASSERT_EQ(smtp.Mails().size(), 2u);
    EXPECT_THAT(smtp.Mails()[0].data, HasSubstr("Result: overdue"));
    EXPECT_THAT(smtp.Mails()[0].data, HasSubstr("odd"));
}

TEST_F(AlertRunTest, SilentTargetsAreLoggedAndTheRunStillEnds) {
    // Both targets accept the connection and never answer; a one-second time-out ends each.
    test::SmtpSinkFake smtp(test::SmtpSinkFake::Mode::Silent);
    test::HttpListenerFake http(test::HttpListenerFake::Mode::Silent);
    Targets(smtp.Port(), http.Url("/hook?token=abc"));
    Param("AlertTimeout", "1");
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1);  // the entry's own result, not changed by the alerts
    const std::string log = platform::FromAnsi(test::ReadBytes(home + "/vorlund.LOG"));
    EXPECT_THAT(log, HasSubstr(std::string("odd(ORACLE),") + kMsgAlertFailed + "webhook"));
    EXPECT_THAT(log, HasSubstr(std::string("odd(ORACLE),") + kMsgAlertFailed + "mail"));
    EXPECT_THAT(AllFiles(), HasSubstr("Alerts_Send"));
    EXPECT_THAT(AllFiles(), Not(HasSubstr("token=abc")));
    EXPECT_THAT(AllFiles(), Not(HasSubstr(kSmtpPassword)));
}

// ---- Settings ------------------------------------------------------------------------------

class AlertSettingsTest : public ::testing::Test {
  protected:
    test::ProgramFolder folder;
};

TEST_F(AlertSettingsTest, ScrambledPasswordRoundTripsAndIsNotClear) {
    const std::string hex = ScrambleSmtpPassword(test::CurrentSettings(), kSmtpPassword);
    EXPECT_THAT(hex, Not(HasSubstr(kSmtpPassword)));
    EXPECT_EQ(UnscrambleSmtpPassword(test::CurrentSettings(), hex), kSmtpPassword);
    EXPECT_EQ(UnscrambleSmtpPassword(test::CurrentSettings(), "zz"), "");
    folder.SetParam("SmtpPassword", hex);
    EXPECT_EQ(LoadAlertSettings(test::SettingsAt(gIniFile)).smtpPassword, kSmtpPassword);
}

TEST_F(AlertSettingsTest, PasswordFileOnlyWhenReadableByItsOwnerAlone) {
    const std::string file = folder.File("smtp.pw");
    test::WriteBytes(file, std::string(kSmtpPassword) + "\n");
    folder.SetParam("SmtpPasswordFile", file);
    struct Case {
        fs::perms perms;
        bool taken;
    } cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write, true},
        {fs::perms::owner_read, true},
        {fs::perms::owner_read | fs::perms::group_read, false},
        {fs::perms::owner_read | fs::perms::others_read, false},
    };
    for (const auto& c : cases) {
        fs::permissions(file, c.perms);
        EXPECT_EQ(LoadAlertSettings(test::SettingsAt(gIniFile)).smtpPassword,
                  c.taken ? kSmtpPassword : "")
            << static_cast<int>(c.perms);
    }
    EXPECT_THAT(folder.ErrText(), HasSubstr("Alerts_LoadSettings"));
    EXPECT_THAT(folder.ErrText(), Not(HasSubstr(kSmtpPassword)));
}

TEST_F(AlertSettingsTest, RecipientsTimeoutAndSummary) {
    folder.SetParam("SmtpTo", " a@x.test ;; b@x.test; ");
    folder.SetParam("AlertTimeout", "x");
    AlertSettings s = LoadAlertSettings(test::SettingsAt(gIniFile));
    EXPECT_THAT(s.smtpTo, ::testing::ElementsAre("a@x.test", "b@x.test"));
    EXPECT_EQ(s.timeoutSeconds, kDefaultAlertTimeoutSeconds);
    EXPECT_FALSE(s.summary);
    folder.SetParam("AlertTimeout", "5");
    folder.SetParam("AlertSummary", "y");
    s = LoadAlertSettings(test::SettingsAt(gIniFile));
    EXPECT_EQ(s.timeoutSeconds, 5);
    EXPECT_TRUE(s.summary);
}

TEST(AlertJsonTest, EscapesQuotesBackslashesAndControls) {
    AlertEvent e{"h", "PGSQL", "a\"b\\c", "failed", "line1\nline2\x01", "2026-01-02 03:04:05"};
    EXPECT_EQ(AlertJson(e),
              "{\"host\":\"h\",\"type\":\"PGSQL\",\"name\":\"a\\\"b\\\\c\",\"result\":\"failed\","
              "\"reason\":\"line1\\nline2\\u0001\",\"time\":\"2026-01-02 03:04:05\"}");
}

// The subject travels base64-encoded (RFC 2047), on one line whatever the entry's name holds.
TEST(AlertMailTest, SubjectIsEncodedOnOneLine) {
    const struct {
        std::string subject;
        std::string header;
    } cases[] = {
        // The empty one is written in two pieces: "??=" would read as a trigraph.
        {"",
         "Subject: =?UTF-8?B?"
         "?="},
        {"a", "Subject: =?UTF-8?B?YQ==?="},
        {"ab", "Subject: =?UTF-8?B?YWI=?="},
        {"abc", "Subject: =?UTF-8?B?YWJj?="},
        {"備份失敗: shop", "Subject: =?UTF-8?B?5YKZ5Lu95aSx5pWXOiBzaG9w?="},
        {"two\r\nlines", "Subject: =?UTF-8?B?dHdvICBsaW5lcw==?="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        test::SmtpSinkFake smtp;
        AlertSettings settings;
        settings.smtpServer = "127.0.0.1";
        settings.smtpPort = smtp.Port();
        settings.smtpFrom = "vorlund@host.test";
        settings.smtpTo = {"ops@x.test"};
        settings.timeoutSeconds = 5;
        const std::optional<RunError> failure = SendMail(settings, c.subject, "body");
        ASSERT_FALSE(failure) << failure->Description();
        ASSERT_EQ(smtp.Mails().size(), 1u);
        EXPECT_THAT(smtp.Mails()[0].data, HasSubstr("\r\n" + c.header + "\r\n"));
    }
}

}  // namespace
}  // namespace vorlund
