#include "util/dates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell_base/globals.h"
#include "support/program_folder.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace vorlund {
namespace {

// The date helpers read gCalendar and gDateSep and log through the error log; each test starts
// from the values InitGlobal gives an empty settings file, and the scope puts them back.
class DatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gCalendar = "YYYY/MM/DD";
        gDateSep = "/";
    }

    test::TempDir dir;
    const ProgramFiles files = test::FilesIn(dir.Str());
    const test::ProgramFilesScope scope{files};
    test::RecordingUi ui;
    test::FakeClock clock{LocalTime::Make(2022, 3, 5, 10, 20, 0)};
};

const Date k5March2022{2022, 3, 5};

struct FormatCase {
    std::string format;
    std::string separator;
    std::string expected;
};

class DBDateDispFormatTest : public DatesTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DBDateDispFormatTest, FifthOfMarch2022) {
    gDateSep = GetParam().separator;
    EXPECT_EQ(DBDateDisp(k5March2022, GetParam().format), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DBDateDispFormatTest,
    ::testing::Values(
        FormatCase{"CCMMDD", "/", "1110305"}, FormatCase{"CC/MM/DD", "/", "111/03/05"},
        FormatCase{"YYYY/MM/DD", "/", "2022/03/05"}, FormatCase{"YY/MM/DD", "/", "22/03/05"},
        FormatCase{"YYYY/MM", "/", "2022/03"}, FormatCase{"YYMMDD", "/", "220305"},
        FormatCase{"yyyy-mm-dd", "/", "2022-03-05"}, FormatCase{"d/m/yyyy", "/", "5/3/2022"},
        // The first four rows follow DateSep; CCMMDD has no separator at all.
        FormatCase{"CC/MM/DD", "-", "111-03-05"}, FormatCase{"YYYY/MM/DD", "-", "2022-03-05"},
        FormatCase{"YY/MM/DD", ".", "22.03.05"}, FormatCase{"CCMMDD", "-", "1110305"},
        // Patterns use the system's separator, not DateSep.
        FormatCase{"YYYY/MM", "-", "2022/03"}));

struct RocCase {
    Date date;
    std::string ccmmdd;
    std::string ccSlash;
};

class RocYearTest : public DatesTest, public ::testing::WithParamInterface<RocCase> {};

TEST_P(RocYearTest, EveryFormatterAgrees) {
    const RocCase& c = GetParam();
    EXPECT_EQ(DBDateDisp(c.date, std::string("CCMMDD")), c.ccmmdd);
    EXPECT_EQ(DBDateDisp(c.date, std::string("CC/MM/DD")), c.ccSlash);
    EXPECT_EQ(ROCDate6(c.date), c.ccmmdd);
    EXPECT_EQ(ROCSDate(c.date), c.ccmmdd);
    EXPECT_EQ(ROCDate8(c.date), c.ccSlash);
}

INSTANTIATE_TEST_SUITE_P(Table, RocYearTest,
                         ::testing::Values(RocCase{{2022, 3, 5}, "1110305", "111/03/05"},
                                           RocCase{{2011, 10, 10}, "1001010", "100/10/10"},
                                           RocCase{{1999, 12, 31}, "881231", "88/12/31"},
                                           RocCase{{1912, 1, 1}, "010101", "01/01/01"},
                                           RocCase{{1912, 12, 31}, "011231", "01/12/31"}));

TEST_F(DatesTest, Year1912WithDashSeparator) {
    gDateSep = "-";
    EXPECT_EQ(DBDateDisp(std::string("1912/06/15"), std::string("CC/MM/DD")), "01-06-15");
}

TEST_F(DatesTest, RocDate8KeepsItsOwnSlashWhateverDateSep) {
    gDateSep = "-";
    EXPECT_EQ(ROCDate8(k5March2022), "111/03/05");
}

TEST_F(DatesTest, WithoutFormatTheCalendarSettingIsUsed) {
    EXPECT_EQ(DBDateDisp(k5March2022), "2022/03/05");
    gCalendar = "CC/MM/DD";
    EXPECT_EQ(DBDateDisp(k5March2022), "111/03/05");
}

TEST_F(DatesTest, FormatNamesAreComparedWithRegardToCase) {
    // "cc" is no CC year: the lower-case name is a plain pattern with two literal c's.
    EXPECT_EQ(DBDateDisp(k5March2022, std::string("ccmmdd")), "cc0305");
}

TEST_F(DatesTest, WithoutDateTheFormattersUseTheProgramClock) {
    clock.Set(2023, 1, 2, 8, 0, 0);
    EXPECT_EQ(ROCDate6(), "1120102");
    EXPECT_EQ(ROCSDate(), "1120102");
    EXPECT_EQ(ROCDate8(), "112/01/02");
}

struct TextDateCase {
    std::string text;
    std::string expected;  // YYYY/MM/DD, or empty when the text is no date
};

class DBDateDispTextTest : public DatesTest, public ::testing::WithParamInterface<TextDateCase> {};

TEST_P(DBDateDispTextTest, ReadsDatesAndRefusesTheRestSilently) {
    EXPECT_EQ(DBDateDisp(GetParam().text, std::string("YYYY/MM/DD")), GetParam().expected);
    EXPECT_FALSE(std::filesystem::exists(files.errorLog)) << "no error entry for a non-date";
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DBDateDispTextTest,
    ::testing::Values(
        TextDateCase{"2022/03/05", "2022/03/05"}, TextDateCase{"2022-03-05", "2022/03/05"},
        TextDateCase{"2022/3/5", "2022/03/05"}, TextDateCase{"20220305", "2022/03/05"},
        TextDateCase{"2022/03/05 23:59:59", "2022/03/05"}, TextDateCase{"2024/02/29", "2024/02/29"},
        TextDateCase{"2000/02/29", "2000/02/29"}, TextDateCase{"", ""},
        TextDateCase{"not a date", ""}, TextDateCase{"2022/02/30", ""},
        TextDateCase{"2023/02/29", ""}, TextDateCase{"1900/02/29", ""},
        TextDateCase{"2022/13/01", ""}, TextDateCase{"2022/00/10", ""},
        TextDateCase{"2022/03/00", ""}, TextDateCase{"2022/03-05", ""},
        TextDateCase{"2022/03/05xyz", ""}, TextDateCase{"22/03/05", ""}));

TEST_F(DatesTest, MissingDateGivesEmptyText) {
    EXPECT_EQ(DBDateDisp(std::optional<Date>{}), "");
    EXPECT_FALSE(std::filesystem::exists(files.errorLog));
}

}  // namespace
}  // namespace vorlund
