#include "backuplist/list_editing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "backuplist/list_commands.h"
#include "support/program_folder.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;

class ListEditingTest : public ::testing::Test {
  protected:
    int Add(const std::string& type, const std::string& name,
            std::optional<std::string> login = std::nullopt, const std::string& password = "",
            bool force = false) {
        out.str("");
        err.str("");
        return AddEntryCommand(list, folder.ui, check,
                               AddRequest{type, name, login, password, force}, out, err);
    }
    test::ProgramFolder folder;
    BackupList list;
    DbExistsCheck check;
    std::ostringstream out, err;
};

struct NameCase {
    const char* type;
    const char* typed;
    const char* stored;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) {
    return os << c.type << " '" << c.typed << "'";
}

class NormaliseNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NormaliseNameTest, StoresTheNameAsTheTypeWants) {
    EXPECT_EQ(NormaliseEntryName(GetParam().type, GetParam().typed), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormaliseNameTest,
                         ::testing::Values(NameCase{kTypeMssql, "  zel01 ", "ZEL01"},
                                           NameCase{kTypePgsql, "  shop ", "shop"},
                                           NameCase{kTypePgsql, "Shop", "Shop"},
                                           NameCase{kTypeMdb, "/d/Pos.mdb", "/d/Pos.mdb"}));

TEST_F(ListEditingTest, EmptyLoginTakesTheDefaultsTypedLoginKeepsEmptyPassword) {
    std::string login, password;
    ApplyLoginDefaults(login, password);
    EXPECT_EQ(login, "BDGJ");
    EXPECT_EQ(password, "4719");
    login = "sa";
    password.clear();
    ApplyLoginDefaults(login, password);
    EXPECT_EQ(password, "");
    folder.SetParam("DefLogin", "ops");
    folder.SetParam("DefPassword", "pw9");
    login.clear();
    ApplyLoginDefaults(login, password);
    EXPECT_EQ(login, "ops");
    EXPECT_EQ(password, "pw9");
}

TEST_F(ListEditingTest, DuplicateIgnoresCaseAndBlanksButNotTheType) {
    list.Append({kTypeMssql, " zel", "sa", ""});
    EXPECT_FALSE(CheckSettingExists(list, folder.ui, kTypeMssql, "ZEL", "sa", ""));
    EXPECT_EQ(folder.ui.boxes, (std::vector<std::string>{kMsgDuplicateEntry}));
    EXPECT_EQ(folder.ui.boxCaptions[0], kMsgTitle);
    EXPECT_TRUE(CheckSettingExists(list, folder.ui, kTypePgsql, "ZEL", "sa", ""));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(CheckSettingExists(list, folder.ui, kTypePgsql, "zel", "sa", ""));
    EXPECT_FALSE(CheckSettingExists(list, folder.ui, kTypePgsql, " zel ", "sa", ""));
    EXPECT_EQ(list.Count(), 3u);
}

TEST_F(ListEditingTest, AddStoresDefaultsScrambledAndAlwaysSavesTheFile) {
    EXPECT_EQ(Add("pgsql", " shop "), 0);
    ASSERT_EQ(list.Count(), 1u);
    const auto& e = list.Entries()[0];
    EXPECT_EQ(e.name, "shop");
    EXPECT_EQ(e.login, "BDGJ");
    EXPECT_EQ(UnscramblePassword(e.scrambledPassword), "4719");
    EXPECT_NE(e.scrambledPassword, "4719");

    EXPECT_EQ(Add("MSSQL", "db1", std::string("sa")), 0);
    EXPECT_EQ(list.Entries()[1].name, "DB1");
    EXPECT_EQ(list.Entries()[1].scrambledPassword, "");

    // A refused duplicate still rewrites the file.
    std::remove(BackupListPath().c_str());
    EXPECT_EQ(Add("MSSQL", "DB1", std::string("sa")), 1);
    BackupList reloaded;
    LoadBackupList(reloaded);
    EXPECT_EQ(reloaded.Count(), 2u);
}

TEST_F(ListEditingTest, AddRefusesBadTypesEmptyNamesAndMissingAccessFiles) {
    EXPECT_EQ(Add("ORACLE", "x"), 2);
    EXPECT_EQ(Add("PGSQL", "   "), 2);
    EXPECT_THAT(err.str(), HasSubstr(kMsgEnterDbName));
    EXPECT_EQ(Add("MDB", folder.File("none.mdb")), 1);
    EXPECT_EQ(Add("MDB", folder.File("none.mdb"), std::nullopt, "", /*force=*/true), 0);
    EXPECT_EQ(list.Entries()[0].login, "");
    EXPECT_EQ(list.Entries()[0].scrambledPassword, "");
}

TEST_F(ListEditingTest, UnreachableDatabaseNeedsForce) {
    std::vector<std::string> checked;
    check = [&](auto& type, auto& name, auto& login, auto& password) {
        checked.push_back(type + "/" + name + "/" + login + "/" + password);
        return false;
    };
    EXPECT_EQ(Add("PGSQL", "shop", std::string("u"), "p"), 1);
    EXPECT_THAT(err.str(), HasSubstr(kMsgDbMissingAddAnyway));
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(std::filesystem::exists(BackupListPath()));  // still rewritten
    EXPECT_EQ(Add("PGSQL", "shop", std::string("u"), "p", true), 0);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(checked[0], "PGSQL/shop/u/p");
}

TEST_F(ListEditingTest, DeleteOutOfRangeOrEmptyDoesNothingAndWritesNothing) {
    EXPECT_FALSE(DeleteSetting(list, 0));
    EXPECT_FALSE(std::filesystem::exists(BackupListPath()));
    list.Append({kTypeMdb, "/a.mdb", "", ""});
    EXPECT_FALSE(DeleteSetting(list, std::nullopt));
    EXPECT_FALSE(DeleteSetting(list, 1));
    EXPECT_TRUE(DeleteSetting(list, 0));
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(std::filesystem::exists(BackupListPath()));
}

TEST_F(ListEditingTest, DeleteCommandFindsTheEntryByTypeAndName) {
    list.Append({kTypeMssql, "ZEL", "sa", ""});
    list.Append({kTypePgsql, "ZEL", "sa", ""});
    // PostgreSQL names keep their case: "zel" is another database than "ZEL".
    EXPECT_EQ(DeleteEntryCommand(list, "pgsql", "zel", out, err), 1);
    EXPECT_EQ(DeleteEntryCommand(list, "pgsql", " ZEL ", out, err), 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Entries()[0].type, kTypeMssql);
    EXPECT_EQ(DeleteEntryCommand(list, "mssql", "zel", out, err), 0);  // SQL Server ignores case
    EXPECT_TRUE(list.Empty());
}

TEST_F(ListEditingTest, ClickShowsLoginButNeverForAccessEntries) {
    list.Append({kTypeMdb, "/a.mdb", "", ""});
    list.Append({kTypeMssql, "ZEL", "sa", ScramblePassword("pw")});
    ShowEntryLogin(list, folder.log, folder.ui, 0);
    EXPECT_EQ(folder.ui.status, "");
    ShowEntryLogin(list, folder.log, folder.ui, 1);
    EXPECT_EQ(folder.ui.status, "登入帳號:sa");
    ShowEntryLogin(list, folder.log, folder.ui, 5);
    EXPECT_EQ(folder.ui.status, "");
}

TEST_F(ListEditingTest, ListingNeverPrintsPasswords) {
    list.Append({kTypePgsql, "shop", "bdgj", ScramblePassword("pw")});
    PrintBackupList(list, out);
    EXPECT_EQ(out.str(), "PGSQL\tshop\tbdgj\n");
}

}  // namespace
}  // namespace vorlund
