/*
 * Exercises the routines that edit the backup list: per-type name normalising, login defaults,
 * duplicate and backup-name clash checks, the password code-page check, and the add, delete, show
 * and print commands. Each ListEditingTest starts with a program folder, an empty BackupList and a
 * database-check callable, and Add sends one request through AddEntryCommand. Results are read
 * from exit codes, the list's entries and the boxes and status recorded in folder.ui. Several
 * tests also reload the list file from disk to show what was actually saved.
 */
#include "backuplist/list_editing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "backuplist/list_commands.h"
#include "support/program_folder.h"
#include "support/scoped_env.h"
#include "support/test_settings.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;

class ListEditingTest : public ::testing::Test {
  protected:
    // Both streams are cleared before each call, so a later HasSubstr on err only sees this call's
    // messages. The tests below read the exit code as 0 for stored, 1 for refused by a check, and
    // 2 for a bad type or an empty name.
    int Add(const std::string& type, const std::string& name,
            std::optional<std::string> login = std::nullopt, const std::string& password = "",
            bool force = false) {
        out.str("");
        err.str("");
        return AddEntryCommand(folder.Context(), list, check,
                               AddRequest{type, name, login, password, force}, out, err);
    }
    // Supplies the context every command writes through, the recording UI, the list file's path
    // and the parameter writes used by the defaults test.
    test::ProgramFolder folder;
    BackupList list;
    // Callable that AddEntryCommand uses to test the database. Tests replace it with lambdas that
    // record their arguments or return a failing DbCheckResult.
    DbExistsCheck check;
    std::ostringstream out, err;
};

// Holds a type, the name as typed and the name NormaliseEntryName must return for it.
struct NameCase {
    const char* type;
    const char* typed;
    const char* stored;
};

// Lets a failing parameterised case name its type and typed input.
std::ostream& operator<<(std::ostream& os, const NameCase& c) {
    return os << c.type << " '" << c.typed << "'";
}

class NormaliseNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NormaliseNameTest, StoresTheNameAsTheTypeWants) {
    EXPECT_EQ(NormaliseEntryName(GetParam().type, GetParam().typed), GetParam().stored);
}

// SQL Server names are trimmed and upper-cased ("  zel01 " becomes "ZEL01"). PostgreSQL names are
// trimmed but keep their case. An Access path is stored exactly as typed.
INSTANTIATE_TEST_SUITE_P(Cases, NormaliseNameTest,
                         ::testing::Values(NameCase{kTypeMssql, "  zel01 ", "ZEL01"},
                                           NameCase{kTypePgsql, "  shop ", "shop"},
                                           NameCase{kTypePgsql, "Shop", "Shop"},
                                           NameCase{kTypeMdb, "/d/Pos.mdb", "/d/Pos.mdb"}));

// An empty login takes both the login and the password from the settings' defaults. A typed login
// leaves an empty password empty. After DefLogin and DefPassword change in the folder, the next
// call returns the new values, so the defaults are read on each call.
TEST_F(ListEditingTest, EmptyLoginTakesTheDefaultsTypedLoginKeepsEmptyPassword) {
    std::string login, password;
    ApplyLoginDefaults(test::CurrentSettings(), login, password);
    EXPECT_EQ(login, "BDGJ");
    EXPECT_EQ(password, "4719");
    login = "sa";
    password.clear();
    ApplyLoginDefaults(test::CurrentSettings(), login, password);
    EXPECT_EQ(password, "");
    folder.SetParam("DefLogin", "ops");
    folder.SetParam("DefPassword", "pw9");
    login.clear();
    ApplyLoginDefaults(test::CurrentSettings(), login, password);
    EXPECT_EQ(login, "ops");
    EXPECT_EQ(password, "pw9");
}

// A successful CheckSettingExists appends the entry, so the count grows with each accepted call. A
// refusal shows kMsgDuplicateEntry under kMsgTitle.
TEST_F(ListEditingTest, DuplicateIgnoresCaseAndBlanksButNotTheType) {
    list.Append({kTypeMssql, " zel", "sa", ""});
    EXPECT_FALSE(CheckSettingExists(folder.Context(), list, kTypeMssql, "ZEL", "sa", ""));
    EXPECT_EQ(folder.ui.boxes, (std::vector<std::string>{kMsgDuplicateEntry}));
    EXPECT_EQ(folder.ui.boxCaptions[0], kMsgTitle);
    // The same name under another type is no duplicate, so the entry is accepted and the count
    // becomes 2.
    EXPECT_TRUE(CheckSettingExists(folder.Context(), list, kTypePgsql, "ZEL", "sa", ""));
    EXPECT_EQ(list.Count(), 2u);
    // For PostgreSQL, case counts, so "zel" is accepted beside "ZEL". " zel " then matches "zel"
    // once trimmed and is refused, leaving the count at 3.
    EXPECT_TRUE(CheckSettingExists(folder.Context(), list, kTypePgsql, "zel", "sa", ""));
    EXPECT_FALSE(CheckSettingExists(folder.Context(), list, kTypePgsql, " zel ", "sa", ""));
    EXPECT_EQ(list.Count(), 3u);
}

TEST_F(ListEditingTest, AddStoresDefaultsScrambledAndAlwaysSavesTheFile) {
    EXPECT_EQ(Add("pgsql", " shop "), 0);
    ASSERT_EQ(list.Count(), 1u);
    const auto& e = list.Entries()[0];
    EXPECT_EQ(e.name, "shop");
    EXPECT_EQ(e.login, "BDGJ");
    // The password is stored scrambled: unscrambling gives back the default password, and the
    // stored text differs from it.
    EXPECT_EQ(UnscramblePassword(test::CurrentSettings(), e.scrambledPassword), "4719");
    EXPECT_NE(e.scrambledPassword, "4719");

    // A typed login with no password stores an empty scrambled password and takes no default. The
    // SQL Server name is upper-cased to "DB1".
    EXPECT_EQ(Add("MSSQL", "db1", std::string("sa")), 0);
    EXPECT_EQ(list.Entries()[1].name, "DB1");
    EXPECT_EQ(list.Entries()[1].scrambledPassword, "");

    // A refused duplicate still rewrites the file.
    std::remove(folder.files.list.c_str());
    // The file was deleted just before, so a reloaded count of 2 shows that the refused duplicate
    // (exit 1) still rewrote the list file.
    EXPECT_EQ(Add("MSSQL", "DB1", std::string("sa")), 1);
    BackupList reloaded;
    LoadBackupList(folder.env, folder.files.list, reloaded);
    EXPECT_EQ(reloaded.Count(), 2u);
}

TEST_F(ListEditingTest, AddRefusesBadTypesEmptyNamesAndMissingAccessFiles) {
    // An unknown type and a blank name both exit 2; the blank name also puts kMsgEnterDbName on
    // err.
    EXPECT_EQ(Add("ORACLE", "x"), 2);
    EXPECT_EQ(Add("PGSQL", "   "), 2);
    EXPECT_THAT(err.str(), HasSubstr(kMsgEnterDbName));
    // A missing Access file exits 1 unless force is set. When forced, the entry is stored with an
    // empty login and password, because Access entries take no defaults.
    EXPECT_EQ(Add("MDB", folder.File("none.mdb")), 1);
    EXPECT_EQ(Add("MDB", folder.File("none.mdb"), std::nullopt, "", /*force=*/true), 0);
    EXPECT_EQ(list.Entries()[0].login, "");
    EXPECT_EQ(list.Entries()[0].scrambledPassword, "");
}

TEST_F(ListEditingTest, UnreachableDatabaseNeedsForce) {
    std::vector<std::string> checked;
    // Joins the four arguments with "/" so the test can check exactly what the check was given.
    check = [&](auto& type, auto& name, auto& login, auto& password) {
        checked.push_back(type + "/" + name + "/" + login + "/" + password);
        return DbCheckResult{DbCheckOutcome::DatabaseMissing};
    };
    // DatabaseMissing refuses with exit 1 and the add-anyway question on err. Nothing is stored,
    // yet the list file is written; with force, the same request is stored.
    EXPECT_EQ(Add("PGSQL", "shop", std::string("u"), "p"), 1);
    EXPECT_THAT(err.str(), HasSubstr(kMsgDbMissingAddAnyway));
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(std::filesystem::exists(folder.files.list));  // still rewritten
    EXPECT_EQ(Add("PGSQL", "shop", std::string("u"), "p", true), 0);
    EXPECT_EQ(list.Count(), 1u);
    // The check received the type as typed and the plain password "p", not its scrambled form.
    EXPECT_EQ(checked[0], "PGSQL/shop/u/p");
}

// What the operator is told for each way the entry check can fail: the classic text for a
// missing database, the others named with the server and its or the system's reason.
struct QuestionCase {
    // Written as outcome, the reason text and then the server as host:port, in that order.
    DbCheckResult result;
    const char* question;
};

class EntryCheckQuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(EntryCheckQuestionTest, NamesWhatWentWrong) {
    EXPECT_EQ(EntryCheckQuestion(GetParam().result), GetParam().question);
}

// DatabaseMissing ignores its reason and server and gives the fixed text. TimedOut names only the
// server; Unreachable gives the server, then the reason in parentheses. LoginFailed and Failed
// give the reason without the server, and every question ends with the same add-anyway ending.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, EntryCheckQuestionTest,
    ::testing::Values(
        QuestionCase{{DbCheckOutcome::DatabaseMissing, "database \"x\" does not exist", "h:1"},
                     "您輸入的資料庫不存在，是否要確定新增此設定?"},
        QuestionCase{{DbCheckOutcome::TimedOut, "", "db.local:5432"},
                     "資料庫伺服器沒有回應(連線逾時):db.local:5432，是否要確定新增此設定?"},
        QuestionCase{{DbCheckOutcome::Unreachable, "Connection refused", "127.0.0.1:5433"},
                     "無法連線到資料庫伺服器:127.0.0.1:5433 (Connection refused)，"
                     "是否要確定新增此設定?"},
        QuestionCase{{DbCheckOutcome::LoginFailed, "Login failed for user 'sa'.", "h:1433"},
                     "登入失敗，請檢查登入帳號與密碼:Login failed for user 'sa'.，"
                     "是否要確定新增此設定?"},
        QuestionCase{{DbCheckOutcome::Failed, "sorry, too many clients already", "h:1"},
                     "無法開啟資料庫:sorry, too many clients already，是否要確定新增此設定?"}));

// The timeout text with its server reaches err instead of the database-missing question, and the
// password passed in appears nowhere in the output.
TEST_F(ListEditingTest, AddTellsTheCheckFailureOnStandardError) {
    check = [](auto&, auto&, auto&, auto&) {
        return DbCheckResult{DbCheckOutcome::TimedOut, "", "10.0.0.9:5432"};
    };
    EXPECT_EQ(Add("PGSQL", "shop", std::string("u"), "secret-pw"), 1);
    EXPECT_THAT(err.str(), HasSubstr("資料庫伺服器沒有回應(連線逾時):10.0.0.9:5432"));
    EXPECT_THAT(err.str(), ::testing::Not(HasSubstr(kMsgDbMissingAddAnyway)));
    EXPECT_THAT(err.str(), ::testing::Not(HasSubstr("secret-pw")));
    EXPECT_TRUE(list.Empty());
}

// An empty list, no selection (nullopt) or an index past the end all return false and leave the
// list file unwritten. Only index 0 of a one-entry list removes the entry and writes the file.
TEST_F(ListEditingTest, DeleteOutOfRangeOrEmptyDoesNothingAndWritesNothing) {
    EXPECT_FALSE(DeleteSetting(folder.Context(), list, 0));
    EXPECT_FALSE(std::filesystem::exists(folder.files.list));
    list.Append({kTypeMdb, "/a.mdb", "", ""});
    EXPECT_FALSE(DeleteSetting(folder.Context(), list, std::nullopt));
    EXPECT_FALSE(DeleteSetting(folder.Context(), list, 1));
    EXPECT_TRUE(DeleteSetting(folder.Context(), list, 0));
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(std::filesystem::exists(folder.files.list));
}

// DeleteEntryCommand normalises the name by the type's rules before matching, and exits 1 when
// nothing matches.
TEST_F(ListEditingTest, DeleteCommandFindsTheEntryByTypeAndName) {
    list.Append({kTypeMssql, "ZEL", "sa", ""});
    list.Append({kTypePgsql, "ZEL", "sa", ""});
    // PostgreSQL names keep their case: "zel" is another database than "ZEL".
    EXPECT_EQ(DeleteEntryCommand(folder.Context(), list, "pgsql", "zel", out, err), 1);
    // " ZEL " is trimmed and matches the PostgreSQL "ZEL" (exit 0), while the SQL Server entry
    // stays in the list.
    EXPECT_EQ(DeleteEntryCommand(folder.Context(), list, "pgsql", " ZEL ", out, err), 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Entries()[0].type, kTypeMssql);
    EXPECT_EQ(DeleteEntryCommand(folder.Context(), list, "mssql", "zel", out, err),
              0);  // SQL Server ignores case
    EXPECT_TRUE(list.Empty());
}

// For a database entry the status line shows the login. An Access entry leaves it empty, and an
// index past the end clears what the previous call showed.
TEST_F(ListEditingTest, ClickShowsLoginButNeverForAccessEntries) {
    list.Append({kTypeMdb, "/a.mdb", "", ""});
    list.Append({kTypeMssql, "ZEL", "sa", ScramblePassword(test::CurrentSettings(), "pw")});
    ShowEntryLogin(folder.Context(), list, 0);
    EXPECT_EQ(folder.ui.status, "");
    ShowEntryLogin(folder.Context(), list, 1);
    EXPECT_EQ(folder.ui.status, "登入帳號:sa");
    ShowEntryLogin(folder.Context(), list, 5);
    EXPECT_EQ(folder.ui.status, "");
}

// Each entry prints as type, name and login separated by tabs, one line per entry, with no
// password field.
TEST_F(ListEditingTest, ListingNeverPrintsPasswords) {
    list.Append({kTypePgsql, "shop", "bdgj", ScramblePassword(test::CurrentSettings(), "pw")});
    PrintBackupList(list, out);
    EXPECT_EQ(out.str(), "PGSQL\tshop\tbdgj\n");
}

struct PasswordCase {
    const char* password;
    // Whether this password fits the Big5 code page; it sets the expected result of every check in
    // the test.
    bool fits;  // in the Big5 code page the list file keeps it in
};

std::ostream& operator<<(std::ostream& os, const PasswordCase& c) {
    return os << "'" << c.password << "'";
}

// ScopedEnv sets VORLUND_CODEPAGE to CP950 for each case, so both add paths judge passwords
// against Big5.
class PasswordCodePageTest : public ListEditingTest,
                             public ::testing::WithParamInterface<PasswordCase> {
  protected:
    test::ScopedEnv big5{"VORLUND_CODEPAGE", std::string("CP950")};
};

// The same password goes through both AddEntryCommand and CheckSettingExists. If it fits, both
// entries are stored and each unscrambles back to it, with no box shown. If not, the list stays
// empty and each path shows kMsgPasswordNotInCodePage once, two boxes in all.
TEST_P(PasswordCodePageTest, APasswordTheListFileCannotKeepIsRefusedOnBothAddPaths) {
    const PasswordCase& c = GetParam();
    EXPECT_EQ(PasswordFitsCodePage(c.password), c.fits);

    // The command line's add.
    EXPECT_EQ(Add("PGSQL", "shop", std::string("ops"), c.password), c.fits ? 0 : 1);
    // The window's add goes through the same routine.
    EXPECT_EQ(CheckSettingExists(folder.Context(), list, kTypeMssql, "SHOP", "sa", c.password),
              c.fits);

    if (c.fits) {
        ASSERT_EQ(list.Count(), 2u);
        for (const auto& e : list.Entries())
            EXPECT_EQ(UnscramblePassword(test::CurrentSettings(), e.scrambledPassword), c.password);
        EXPECT_TRUE(folder.ui.boxes.empty());
    } else {
        EXPECT_TRUE(list.Empty());
        EXPECT_EQ(folder.ui.boxes,
                  (std::vector<std::string>{kMsgPasswordNotInCodePage, kMsgPasswordNotInCodePage}));
    }
}

// The first two fit Big5, the euro sign included; each of the others holds a character the code
// page lacks.
INSTANTIATE_TEST_SUITE_P(Big5, PasswordCodePageTest,
                         ::testing::Values(PasswordCase{"4719", true}, PasswordCase{"密碼€x", true},
                                           PasswordCase{"p\xC3\xA9ss", false},  // é
                                           PasswordCase{"pw\xF0\x9F\x98\x80", false},
                                           PasswordCase{"密碼\xE2\x98\x83", false}));  // ☃

// A held entry added first, a new entry, and whether the new entry is refused because its backup
// file name clashes with the held one.
struct ClashCase {
    const char* heldType;
    const char* heldName;
    const char* newType;
    const char* newName;
    bool refused;
};

std::ostream& operator<<(std::ostream& os, const ClashCase& c) {
    return os << c.heldType << " " << c.heldName << " then " << c.newType << " " << c.newName;
}

class BackupNameClashTest : public ListEditingTest,
                            public ::testing::WithParamInterface<ClashCase> {};

// The held entry is always accepted. A refused new entry shows one box: kMsgBackupNameTaken, then
// on a new line the held entry's type and name, under kMsgTitle.
TEST_P(BackupNameClashTest, AnEntryWhoseBackupFileIsAnotherEntrysIsRefused) {
    const ClashCase& c = GetParam();
    ASSERT_TRUE(CheckSettingExists(folder.Context(), list, c.heldType, c.heldName, "u", ""));
    EXPECT_EQ(CheckSettingExists(folder.Context(), list, c.newType, c.newName, "u", ""),
              !c.refused);
    EXPECT_EQ(list.Count(), c.refused ? 1u : 2u);
    if (c.refused) {
        ASSERT_EQ(folder.ui.boxes.size(), 1u);
        EXPECT_EQ(folder.ui.boxes[0],
                  std::string(kMsgBackupNameTaken) + "\n" + c.heldType + " " + c.heldName);
        EXPECT_EQ(folder.ui.boxCaptions[0], kMsgTitle);
    } else {
        EXPECT_TRUE(folder.ui.boxes.empty());
    }
}

// "/", "\" and "_" clash with one another, and an "_OLD" suffix clashes in both directions. Access
// entries clash on file name across folders, even with an "_OLD" suffix. A different type, a
// longer name, PostgreSQL case or another Access extension gives a distinct file.
INSTANTIATE_TEST_SUITE_P(
    Names, BackupNameClashTest,
    ::testing::Values(ClashCase{"PGSQL", "a/b", "PGSQL", "a\\b", true},
                      ClashCase{"MSSQL", "A_B", "MSSQL", "A/B", true},
                      ClashCase{"PGSQL", "col_OLD", "PGSQL", "col", true},
                      ClashCase{"PGSQL", "col", "PGSQL", "col_OLD", true},
                      ClashCase{"MDB", "/x/shop.mdb", "MDB", "/y/shop.mdb", true},
                      ClashCase{"MDB", "/x/shop.mdb", "MDB", "/x/shop_OLD.mdb", true},
                      // Different extensions, different files.
                      ClashCase{"MSSQL", "COL", "PGSQL", "COL", false},
                      ClashCase{"PGSQL", "shop", "PGSQL", "shop2", false},
                      ClashCase{"PGSQL", "zel", "PGSQL", "ZEL", false},
                      ClashCase{"MDB", "/x/shop.mdb", "MDB", "/x/shop.accdb", false}));

// On the command line a clash exits 1, and the reloaded file holds only the first entry.
TEST_F(ListEditingTest, ClashingNameOnTheCommandLineExitsOneAndStoresNothing) {
    EXPECT_EQ(Add("PGSQL", "col_OLD", std::string("u"), "p"), 0);
    EXPECT_EQ(Add("PGSQL", "col", std::string("u"), "p"), 1);
    BackupList reloaded;
    LoadBackupList(folder.env, folder.files.list, reloaded);
    ASSERT_EQ(reloaded.Count(), 1u);
    EXPECT_EQ(reloaded.Entries()[0].name, "col_OLD");
}

}  // namespace
}  // namespace vorlund
