// The run record's JSON lines: escaping that keeps every line valid JSON whatever a name or a
// reason holds, lines read back as written, and the trim that keeps the newest lines.
#include "backup/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/program_folder.h"
#include "support/temp_dir.h"
#include "util/json_text.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;

TEST(RunRecordJsonTest, EscapesWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\rret", "\"line\\nnext\\ttab\\rret\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1f\x7f", "\"\\u001f\\u007f\""},
        {"備份完成", "\"備份完成\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // Bytes that are not UTF-8 (a Big5 name, a cut sequence, an overlong slash, a
        // surrogate) become U+FFFD rather than breaking the line: one for each byte that
        // cannot begin a character, one for a sequence cut short.
        {"\xA5\x5F", "\"\\ufffd_\""},
        {"ab\xE5\x82", "\"ab\\ufffd\""},
        {"ab\xE5\x82z", "\"ab\\ufffdz\""},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xEF\xBF\xBD", "\"\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonLine(c.text), c.json) << c.text;
}

TEST(RunRecordJsonTest, LineReadsBackAsWritten) {
    RunRecord r;
    r.start = "2026-12-13T02:00:00";
    r.end = "2026-12-13T02:00:09";
    r.type = "PGSQL";
    r.name = "shop \"main\"\n";
    r.result = "failed";
    r.file = "/bak/1/shop.backup.tmp";
    r.size = 123456789012ull;
    r.sha256 = std::string(64, 'a');
    r.verification = "not verified";
    r.reason = "備份檔驗證失敗:\tpg_restore said \\no\\";
    r.offsite = {{"s3://b/p/h/2026-12-13/shop.backup.age", 42, std::string(64, 'c'), true},
                 {"sftp://u@vault:22/srv/h/2026-12-13/shop.backup.age", 0, "", false}};
    const std::string line = RunRecordLine(r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    RunRecord back;
    ASSERT_TRUE(ParseRunRecordLine(line, back)) << line;
    EXPECT_EQ(back.start, r.start);
    EXPECT_EQ(back.end, r.end);
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.file, r.file);
    EXPECT_EQ(back.size, r.size);
    EXPECT_EQ(back.sha256, r.sha256);
    EXPECT_EQ(back.verification, r.verification);
    EXPECT_EQ(back.reason, r.reason);
    ASSERT_EQ(back.offsite.size(), 2u);
    EXPECT_EQ(back.offsite[0].url, r.offsite[0].url);
    EXPECT_EQ(back.offsite[0].size, 42u);
    EXPECT_EQ(back.offsite[0].sha256, r.offsite[0].sha256);
    EXPECT_TRUE(back.offsite[0].verified);
    EXPECT_EQ(back.offsite[1].url, r.offsite[1].url);
    EXPECT_FALSE(back.offsite[1].verified);
    EXPECT_NE(line.find("\"offsite_2_result\":\"failed\""), std::string::npos) << line;
    const std::vector<std::string> bad = {"",
                                          "{",
                                          "{\"type\":\"A\"",
                                          "{\"type\":\"A\",\"name\":\"b\"}",
                                          line.substr(0, line.size() - 1),
                                          line + "x"};
    for (const auto& text : bad) {
        EXPECT_FALSE(ParseRunRecordLine(text, back)) << text;
    }
}

TEST(RunRecordJsonTest, VerifiedOutcomeRecordsTheFilesDigest) {
    test::TempDir dir;
    const std::string file = dir.File("shop.backup");
    test::WriteBytes(file, "archive bytes");
    BackupOutcome done{"PGSQL", "shop", BackupResult::Done, true};
    done.file = file;
    done.size = 13;
    const RunRecord r =
        RecordOfOutcome(platform::DefaultEnv(), done, LocalTime::Make(2026, 1, 2, 3, 4, 5),
                        LocalTime::Make(2026, 1, 2, 3, 4, 9));
    EXPECT_EQ(r.start, "2026-01-02T03:04:05");
    EXPECT_EQ(r.end, "2026-01-02T03:04:09");
    EXPECT_EQ(r.result, "done");
    EXPECT_EQ(r.verification, "verified");
    EXPECT_EQ(r.sha256, Sha256File(file));
    EXPECT_EQ(r.reason, "");

    BackupOutcome failed{"PGSQL", "shop"};
    failed.file = file;
    failed.reason = "pg_dump exited 1";
    const RunRecord f = RecordOfOutcome(platform::DefaultEnv(), failed, {}, {});
    EXPECT_EQ(f.result, "failed");
    EXPECT_EQ(f.verification, "not verified");
    EXPECT_EQ(f.sha256, "");
    EXPECT_EQ(f.reason, "pg_dump exited 1");
}

// A link planted at the record file's name is refused: the append fails as an error the caller
// handles, and the file the link points to stays as it was.
TEST(RunRecordFileTest, LinkAtTheRecordFileIsRefusedNotFollowed) {
    test::TempDir dir;
    const std::string path = RunRecordPath(dir.Str());
    test::WriteBytes(dir.File("outside"), "not a run record\n");
    fs::create_symlink(dir.File("outside"), path);
    RunRecord r;
    r.type = "PGSQL";
    r.name = "shop";
    EXPECT_THROW(AppendRunRecord(platform::DefaultEnv(), path, r), RunError);
    EXPECT_EQ(test::ReadBytes(dir.File("outside")), "not a run record\n");
    EXPECT_TRUE(fs::is_symlink(path));
}

TEST(RunRecordFileTest, AppendsPrivatelyAndTrimsToTheNewestWholeLines) {
    test::TempDir dir;
    const std::string path = RunRecordPath(dir.Str());
    EXPECT_TRUE(ReadRunRecords(platform::DefaultEnv(), path).empty());
    for (int i = 0; i < 200; ++i) {
        RunRecord r;
        r.type = "PGSQL";
        r.name = "db" + std::to_string(i);
        r.result = "done";
        AppendRunRecord(platform::DefaultEnv(), path, r);
    }
    EXPECT_EQ(test::FileMode(path) & 0777, 0600u);
    ASSERT_EQ(ReadRunRecords(platform::DefaultEnv(), path).size(), 200u);
    const auto before = fs::file_size(path);

    TrimRunRecords(platform::DefaultEnv(), path, before);  // not over the limit: untouched
    EXPECT_EQ(fs::file_size(path), before);

    TrimRunRecords(platform::DefaultEnv(), path, before / 2);
    const auto kept = ReadRunRecords(platform::DefaultEnv(), path);
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 200u);
    EXPECT_LE(fs::file_size(path), before / 4);
    EXPECT_EQ(kept.back().name, "db199");
    // Whole lines only: every line left reads back, and the first one is a record.
    const std::string text = test::ReadBytes(path);
    EXPECT_EQ(text.substr(0, 2), "{\"");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(kept.front().name, "db" + std::to_string(200 - kept.size()));
}

// A write cut short (a crash, a full disk) leaves a last line without its line end. Before the
// next append it is completed when it is a whole record and dropped otherwise (the error log says
// so), so the next record is never lost in it and every line of the file reads.
TEST(RunRecordFileTest, CutLastLineIsMendedBeforeTheNextAppend) {
    const auto record = [](const std::string& name) {
        RunRecord r;
        r.start = "2026-12-13T05:00:00";
        r.type = "PGSQL";
        r.name = name;
        r.result = "done";
        return r;
    };
    struct Case {
        const char* what;
        std::string cut;  // what the cut write left at the end of the file
        std::vector<std::string> names;
        bool lossLogged;
    } cases[] = {
        {"half a record", RunRecordLine(record("lost")).substr(0, 30), {"a", "b", "new"}, true},
        {"a whole record without its line end",
         RunRecordLine(record("kept")),
         {"a", "b", "kept", "new"},
         false},
        {"zero bytes of a preallocated block", std::string(4096, '\0'), {"a", "b", "new"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ProgramFolder home;
        const std::string path = RunRecordPath(home.Path());
        AppendRunRecord(platform::DefaultEnv(), path, record("a"));
        AppendRunRecord(platform::DefaultEnv(), path, record("b"));
        test::WriteBytes(path, test::ReadBytes(path) + c.cut);
        AppendRunRecord(platform::DefaultEnv(), path, record("new"));
        std::vector<std::string> names;
        for (const RunRecord& r : ReadRunRecords(platform::DefaultEnv(), path))
            names.push_back(r.name);
        EXPECT_EQ(names, c.names);
        const std::string text = test::ReadBytes(path);
        EXPECT_EQ(text.find('\0'), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(c.names.size()));
        EXPECT_EQ(home.ErrText().find("never finished") != std::string::npos, c.lossLogged);
    }
}

// A records file written by an earlier build of the program (tests/fixtures/run_records): every
// whole line reads with its fields, control characters and replaced bytes included, the torn
// last line is passed over, and each record written again gives its line byte for byte.
class WrittenRecordsFileTest : public ::testing::Test {
  protected:
    static std::string FixtureBytes() {
        return test::ReadBytes(std::string(VORLUND_FIXTURES_DIR) + "/run_records/runs.jsonl");
    }
    static std::vector<std::string> WholeLines(const std::string& text) {
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
};

TEST_F(WrittenRecordsFileTest, EveryWholeLineReadsWithItsFields) {
    test::TempDir dir;
    const std::string path = RunRecordPath(dir.Str());
    test::WriteBytes(path, FixtureBytes());
    const std::vector<RunRecord> records = ReadRunRecords(platform::DefaultEnv(), path);
    ASSERT_EQ(records.size(), 5u);

    const RunRecord& done = records[0];
    EXPECT_EQ(done.start, "2026-12-10T02:00:00");
    EXPECT_EQ(done.end, "2026-12-10T02:03:17");
    EXPECT_EQ(done.type, "PGSQL");
    EXPECT_EQ(done.name, "門市資料庫");
    EXPECT_EQ(done.result, "done");
    EXPECT_EQ(done.file, "/var/backups/vorlund/20261210/門市資料庫.backup");
    EXPECT_EQ(done.size, 123456789012u);
    EXPECT_EQ(done.sha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    EXPECT_EQ(done.verification, "verified");
    EXPECT_EQ(done.reason, "");
    ASSERT_EQ(done.offsite.size(), 2u);
    EXPECT_EQ(done.offsite[0].url, "s3://vault/db/host1/2026-12-10/門市資料庫.backup.age");
    EXPECT_EQ(done.offsite[0].size, 123456790000u);
    EXPECT_EQ(done.offsite[0].sha256, std::string(64, 'c'));
    EXPECT_TRUE(done.offsite[0].verified);
    EXPECT_EQ(done.offsite[1].url,
              "sftp://backup@vault.example:2222/srv/host1/2026-12-10/門市資料庫.backup.age");
    EXPECT_EQ(done.offsite[1].size, 0u);
    EXPECT_FALSE(done.offsite[1].verified);

    const RunRecord& failed = records[1];
    EXPECT_EQ(failed.type, "MSSQL");
    EXPECT_EQ(failed.name, "erp \"main\" \\ copy");
    EXPECT_EQ(failed.result, "failed");
    EXPECT_EQ(failed.verification, "not verified");
    EXPECT_EQ(failed.reason, "備份檔驗證失敗:line one\nline two\tcol\r\x01\b\f\x1b[31mred\x7f" +
                                 std::string("nul\0after", 9) + " end/slash");
    EXPECT_TRUE(failed.offsite.empty());

    const RunRecord& replaced = records[2];
    EXPECT_EQ(replaced.result, "no engine");
    EXPECT_EQ(replaced.name,
              "big5 \xEF\xBF\xBD_ cut \xEF\xBF\xBD\xEF\xBF\xBD overlong \xEF\xBF\xBD\xEF\xBF\xBD "
              "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD emoji \xF0\x9F\x98\x80");

    EXPECT_EQ(records[3].verification, "drill");
    EXPECT_EQ(records[4].start, "2026-12-11T02:00:00");
    EXPECT_TRUE(records[4].offsite.empty());
    // The drill does not count as a backup run; the record after it does.
    EXPECT_TRUE(RunRecordedSince(records, "2026-12-11T02:00"));
    EXPECT_FALSE(RunRecordedSince(records, "2026-12-11T02:01"));
}

TEST_F(WrittenRecordsFileTest, EachRecordIsWrittenAgainByteForByte) {
    const std::vector<std::string> lines = WholeLines(FixtureBytes());
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) {
        RunRecord record;
        ASSERT_TRUE(ParseRunRecordLine(line, record)) << line;
        EXPECT_EQ(RunRecordLine(record), line);
    }
}

TEST_F(WrittenRecordsFileTest, TornLastLineIsDroppedBeforeTheNextAppend) {
    test::ProgramFolder home;
    const std::string path = RunRecordPath(home.Path());
    const std::string bytes = FixtureBytes();
    test::WriteBytes(path, bytes);
    RunRecord next;
    next.type = "PGSQL";
    next.name = "next";
    next.result = "done";
    AppendRunRecord(platform::DefaultEnv(), path, next);
    const std::string whole = bytes.substr(0, bytes.rfind('\n') + 1);
    EXPECT_EQ(test::ReadBytes(path), whole + RunRecordLine(next) + "\n");
    EXPECT_NE(home.ErrText().find("never finished"), std::string::npos);
    ASSERT_EQ(ReadRunRecords(platform::DefaultEnv(), path).size(), 6u);
}

// A file far past the trim size (trimming failed) is read for its newest records only, and the
// trim keeps whole lines from its end; neither holds the whole file (the memory this takes is
// measured by bench/run_records).
TEST(RunRecordFileTest, LargeFileIsReadAndTrimmedFromItsEnd) {
    test::TempDir dir;
    const std::string path = RunRecordPath(dir.Str());
    std::string text;
    RunRecord r;
    r.type = "PGSQL";
    r.result = "done";
    for (int i = 0; text.size() < 3 * kRunRecordLimitBytes; ++i) {
        r.name = "db" + std::to_string(i);
        text += RunRecordLine(r) + "\n";
    }
    test::WriteBytes(path, text);
    const std::string newest = r.name;
    const auto read = ReadRunRecords(platform::DefaultEnv(), path);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().name, newest);
    EXPECT_LT(read.size() * (RunRecordLine(r).size() - 2), kRunRecordLimitBytes + 1);

    TrimRunRecords(platform::DefaultEnv(), path, kRunRecordLimitBytes);
    EXPECT_LE(fs::file_size(path), kRunRecordLimitBytes / 2);
    const std::string kept = test::ReadBytes(path);
    EXPECT_EQ(kept.substr(0, 2), "{\"");
    EXPECT_EQ(text.substr(text.size() - kept.size()), kept);
    EXPECT_EQ(ReadRunRecords(platform::DefaultEnv(), path).back().name, newest);
}

}  // namespace
}  // namespace vorlund
