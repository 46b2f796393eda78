// The source copy: real folders copied by the real rsync, and the XCOPY command line of a
// Windows build.
#include "jobs/source_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "support/program_folder.h"
#include "support/scoped_env.h"

namespace vorlund::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(SourceCopyTextTest, XCopyCommandLine) {
    EXPECT_EQ(XCopyCommandLine("D:\\ZEL", "Z:\\Backup\\_BackupC\\BakSou\\ZEL"),
              "XCOPY D:\\ZEL Z:\\Backup\\_BackupC\\BakSou\\ZEL /D/K/E/Y/C/I/H ");
    // A blank would split the path into two arguments.
    EXPECT_EQ(XCopyCommandLine("D:\\My Src", "Z:\\Bak Sou\\My Src"),
              "XCOPY \"D:\\My Src\" \"Z:\\Bak Sou\\My Src\" /D/K/E/Y/C/I/H ");
}

TEST(SourceCopyTextTest, NamesDestinationsAndEndLines) {
    const std::pair<const char*, const char*> names[] = {
        {"D:\\ZEL", "ZEL"},          {"D:\\VA35\\", "VA35"},  {"/srv/Tavrin", "Tavrin"},
        {"/srv/Tavrin//", "Tavrin"}, {"  /srv/a b  ", "a b"}, {"/", ""}};
    for (const auto& [source, name] : names) EXPECT_EQ(SourceFolderName(source), name) << source;
    EXPECT_EQ(SourceDestination("/mnt/bak/BakSou/", "D:\\ZEL"), "/mnt/bak/BakSou/ZEL");
    EXPECT_EQ(SourceEndLine("D:\\VA35"), "XCopy VA35 END...");
    // Windows sites keep the classic folders as the settings' defaults.
    std::vector<std::string> ends;
    for (const auto& dir : kWindowsSourceDirs) ends.push_back(SourceEndLine(dir));
    EXPECT_EQ(ends, (std::vector<std::string>{"XCopy ZEL END...", "XCopy VA35 END...",
                                              "XCopy Tavrin END..."}));
}

// A setting cannot turn into an rsync option or a remote host: paths are absolute.
TEST(SourceCopyTextTest, RsyncArgumentsArePlainLocalFolders) {
    EXPECT_EQ(
        RsyncArguments("/srv/ZEL", "/mnt/BakSou/ZEL"),
        (std::vector<std::string>{"rsync", "-a", "--update", "/srv/ZEL/", "/mnt/BakSou/ZEL/"}));
    const auto args = RsyncArguments("-n", "host:dir");
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(args[3], cwd + "/-n/");
    EXPECT_EQ(args[4], cwd + "/host:dir/");
}

class SourceCopyTest : public ::testing::Test {
  public:  // the case tables below set their cases up through the fixture
    SourceCopyTest() {
        params.sourceRoot = folder.File("share/_BackupC/BakSou");
        fs::create_directories(folder.File("share/_BackupC"));
    }

    std::string Src(const std::string& rel) const { return folder.File("D/" + rel); }
    std::string Dst(const std::string& rel) const { return params.sourceRoot + "/" + rel; }
    void Put(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }
    // The product tree: files at several depths, an empty folder and hidden entries.
    void MakeProduct(const std::string& name) {
        Put(Src(name + "/main.exe"), "exe of " + name);
        Put(Src(name + "/conf/app.ini"), "[Param]\r\n");
        Put(Src(name + "/.hidden"), "hidden");
        Put(Src(name + "/.git/HEAD"), "ref");
        fs::create_directories(Src(name + "/empty/deeper"));
    }
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    }
    static void SetTime(const std::string& path, fs::file_time_type t) {
        fs::last_write_time(path, t);
    }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string text = folder.LogText();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end - at);
            const size_t arrow = line.find(" => ");
            lines.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }

    ProgramFolder folder;
    JobParams& params = folder.params;
};

TEST_F(SourceCopyTest, MissingRootIsMadeAndEveryFolderCopiedInOrder) {
    for (const char* name : {"ZEL", "VA35", "Tavrin"}) MakeProduct(name);
    params.sourceDirs = {Src("ZEL"), Src("VA35"), Src("Tavrin")};
    EXPECT_TRUE(SourceCopyConfigured(params));
    EXPECT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Mkdir BakSou.", "XCopy ZEL END...",
                                                    "XCopy VA35 END...", "XCopy Tavrin END..."}));
    for (const char* name : {"ZEL", "VA35", "Tavrin"}) {
        const std::string n = name;
        EXPECT_EQ(ReadBytes(Dst(n + "/main.exe")), "exe of " + n);
        EXPECT_EQ(ReadBytes(Dst(n + "/conf/app.ini")), "[Param]\r\n");
        // Hidden files and folders, and empty folders, come along.
        EXPECT_EQ(ReadBytes(Dst(n + "/.hidden")), "hidden");
        EXPECT_EQ(ReadBytes(Dst(n + "/.git/HEAD")), "ref");
        EXPECT_TRUE(fs::is_directory(Dst(n + "/empty/deeper")));
    }
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_F(SourceCopyTest, AttributesAreKept) {
    MakeProduct("ZEL");
    fs::permissions(Src("ZEL/main.exe"),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read,
                    fs::perm_options::replace);
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    SetTime(Src("ZEL/main.exe"), past);
    params.sourceDirs = {Src("ZEL")};
    ASSERT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_EQ(fs::status(Dst("ZEL/main.exe")).permissions(),
              fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                  fs::last_write_time(Dst("ZEL/main.exe")) - past)
                  .count(),
              0);
}

// A second run with nothing changed copies nothing (every copy keeps its inode; a copied file
// would be a new one) and logs the same lines; a newer source file replaces its copy, and a
// copy that is newer than its source is left alone.
TEST_F(SourceCopyTest, RerunsCopyOnlyWhatIsNewer) {
    MakeProduct("ZEL");
    Put(Src("ZEL/kept.txt"), "source");
    params.sourceDirs = {Src("ZEL")};
    ASSERT_TRUE(BackupSouLW(folder.Context()));
    const auto before = Inode(Dst("ZEL/main.exe"));
    const auto iniBefore = Inode(Dst("ZEL/conf/app.ini"));

    ASSERT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_EQ(Inode(Dst("ZEL/main.exe")), before);
    EXPECT_EQ(Inode(Dst("ZEL/conf/app.ini")), iniBefore);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Mkdir BakSou.", "XCopy ZEL END...", "XCopy ZEL END..."}));

    const auto later = fs::last_write_time(Dst("ZEL/main.exe")) + std::chrono::minutes(5);
    Put(Src("ZEL/main.exe"), "exe, version 2");
    SetTime(Src("ZEL/main.exe"), later);
    Put(Dst("ZEL/kept.txt"), "edited at the destination");
    SetTime(Dst("ZEL/kept.txt"), later + std::chrono::minutes(5));
    ASSERT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_EQ(ReadBytes(Dst("ZEL/main.exe")), "exe, version 2");
    EXPECT_EQ(ReadBytes(Dst("ZEL/kept.txt")), "edited at the destination");
    EXPECT_EQ(Inode(Dst("ZEL/conf/app.ini")), iniBefore);
}

// Sources the copy refuses, each with its important row, while the good one beside it is
// still copied: nothing is written outside the destination root, and nothing is copied into
// itself.
struct RefusedSourceCase {
    const char* name;
    // Sets the case up in the fixture and gives the source as configured.
    std::string (*source)(SourceCopyTest& t);
    const char* row;
};

class RefusedSourceTest : public SourceCopyTest,
                          public ::testing::WithParamInterface<RefusedSourceCase> {};

TEST_P(RefusedSourceTest, IsNotCopiedAndSaysWhy) {
    const RefusedSourceCase& c = GetParam();
    MakeProduct("ZEL");
    MakeProduct("VA35");
    fs::create_directories(params.sourceRoot);
    const std::string source = c.source(*this);
    params.sourceDirs = {source, Src("VA35")};
    size_t entriesBefore = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder.Path())) {
        entriesBefore += e.path().string().rfind(params.sourceRoot, 0) == 0 ? 0 : 1;
    }

    EXPECT_FALSE(BackupSouLW(folder.Context()));
    EXPECT_THAT(
        LogLines(),
        ::testing::Contains(std::string(kKindImportant) + "," + c.row +
                            (std::string(c.row) == kMsgDestinationIsLink ? Dst("ZEL") : source)));
    EXPECT_EQ(ReadBytes(Dst("VA35/main.exe")), "exe of VA35");
    // Only the run log changed outside the root.
    size_t entriesAfter = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder.Path())) {
        entriesAfter += e.path().string().rfind(params.sourceRoot, 0) == 0 ? 0 : 1;
    }
    EXPECT_LE(entriesAfter, entriesBefore + 1);
    EXPECT_FALSE(fs::exists(Dst("ZEL/main.exe")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSourceTest,
    ::testing::Values(
        RefusedSourceCase{"relative", [](SourceCopyTest&) { return std::string("D/ZEL"); },
                          kMsgSourceNotAbsolute},
        RefusedSourceCase{"relative_dotdot", [](SourceCopyTest&) { return std::string(".."); },
                          kMsgSourceNotAbsolute},
        RefusedSourceCase{"root_inside_the_source",
                          [](SourceCopyTest& t) {
                              t.params.sourceRoot = t.Src("ZEL/BakSou");
                              return t.Src("ZEL");
                          },
                          kMsgSourceOverlapsRoot},
        RefusedSourceCase{"parent_holding_the_root",
                          [](SourceCopyTest& t) { return t.Src("ZEL") + "/../../share/.."; },
                          kMsgSourceOverlapsRoot},
        RefusedSourceCase{"the_root_itself",
                          [](SourceCopyTest& t) { return t.params.sourceRoot + "/"; },
                          kMsgSourceOverlapsRoot},
        RefusedSourceCase{"inside_the_root",
                          [](SourceCopyTest& t) {
                              fs::create_directories(t.Dst("old/ZEL"));
                              return t.Dst("old/ZEL");
                          },
                          kMsgSourceOverlapsRoot},
        RefusedSourceCase{"link_to_the_root",
                          [](SourceCopyTest& t) {
                              fs::create_directory_symlink(t.params.sourceRoot,
                                                           t.folder.File("rootlink"));
                              return t.folder.File("rootlink");
                          },
                          kMsgSourceOverlapsRoot},
        RefusedSourceCase{"inside_a_backup_folder",
                          [](SourceCopyTest& t) {
                              t.params.secondBackupFolder = t.folder.File("bak2");
                              fs::create_directories(t.folder.File("bak2/6"));
                              return t.folder.File("bak2/6");
                          },
                          kMsgSourceInBackupFolder},
        RefusedSourceCase{"destination_that_is_a_link",
                          [](SourceCopyTest& t) {
                              fs::create_directories(t.folder.File("elsewhere"));
                              fs::create_directory_symlink(t.folder.File("elsewhere"),
                                                           t.Dst("ZEL"));
                              return t.Src("ZEL");
                          },
                          kMsgDestinationIsLink}),
    [](const auto& info) { return std::string(info.param.name); });

// "…/ZEL/.." is the folder above ZEL: it is copied under its real name, inside the root.
TEST_F(SourceCopyTest, DotDotIsNamedByTheRealFolder) {
    MakeProduct("ZEL");
    params.sourceDirs = {Src("ZEL") + "/.."};
    EXPECT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_EQ(ReadBytes(Dst("D/ZEL/main.exe")), "exe of ZEL");
    EXPECT_FALSE(fs::exists(folder.File("share/_BackupC/ZEL")));
}

// Links are never followed: a link in a source is copied as a link (the folder it points to
// stays out of the root), and links planted below a copy's folder are replaced by what the
// source holds, never written through.
TEST_F(SourceCopyTest, LinksAreNeverFollowed) {
    MakeProduct("ZEL");
    Put(folder.File("outside/secret.txt"), "not a source");
    fs::create_directory_symlink(folder.File("outside"), Src("ZEL/shortcut"));
    params.sourceDirs = {Src("ZEL")};
    ASSERT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_TRUE(fs::is_symlink(Dst("ZEL/shortcut")));

    Put(folder.File("victim/app.ini"), "victim's settings");
    Put(folder.File("victim.exe"), "victim's program");
    fs::remove_all(Dst("ZEL/conf"));
    fs::create_directory_symlink(folder.File("victim"), Dst("ZEL/conf"));
    fs::remove(Dst("ZEL/main.exe"));
    fs::create_symlink(folder.File("victim.exe"), Dst("ZEL/main.exe"));
    // Newer sources, so that the copy has to write both.
    const auto later = fs::file_time_type::clock::now() + std::chrono::minutes(5);
    SetTime(Src("ZEL/main.exe"), later);
    SetTime(Src("ZEL/conf/app.ini"), later);

    ASSERT_TRUE(BackupSouLW(folder.Context()));
    EXPECT_EQ(ReadBytes(folder.File("victim/app.ini")), "victim's settings");
    EXPECT_EQ(ReadBytes(folder.File("victim.exe")), "victim's program");
    EXPECT_FALSE(fs::is_symlink(Dst("ZEL/conf")));
    EXPECT_FALSE(fs::is_symlink(Dst("ZEL/main.exe")));
    EXPECT_EQ(ReadBytes(Dst("ZEL/conf/app.ini")), "[Param]\r\n");
    EXPECT_EQ(ReadBytes(Dst("ZEL/main.exe")), "exe of ZEL");
}

TEST_F(SourceCopyTest, MissingSourceIsLoggedAndSkipped) {
    MakeProduct("ZEL");
    MakeProduct("Tavrin");
    params.sourceDirs = {Src("ZEL"), Src("VA35"), Src("Tavrin")};
    EXPECT_FALSE(BackupSouLW(folder.Context()));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Mkdir BakSou.", "XCopy ZEL END...",
                                                    std::string(kMsgSourceMissing) + Src("VA35"),
                                                    "XCopy VA35 END...", "XCopy Tavrin END..."}));
    EXPECT_FALSE(fs::exists(Dst("VA35")));
    EXPECT_EQ(ReadBytes(Dst("Tavrin/main.exe")), "exe of Tavrin");
}

// rsync's own failure (here: a file stands where the copy's folder should be) is logged with
// its exit code; the next source is still copied.
TEST_F(SourceCopyTest, RsyncFailureIsLoggedWithItsCode) {
    MakeProduct("ZEL");
    MakeProduct("VA35");
    fs::create_directories(params.sourceRoot);
    Put(Dst("ZEL"), "a file in the way");
    params.sourceDirs = {Src("ZEL"), Src("VA35")};
    EXPECT_FALSE(BackupSouLW(folder.Context()));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{std::string(kMsgRsyncExitPre) + "3: " + Src("ZEL"),
                                        "XCopy ZEL END...", "XCopy VA35 END..."}));
    EXPECT_EQ(ReadBytes(Dst("VA35/main.exe")), "exe of VA35");
}

// A root whose parent is missing (a share that is not mounted) is not grown: the error log
// and a box tell, and nothing is copied.
TEST_F(SourceCopyTest, RootThatCannotBeMadeStopsTheCopy) {
    MakeProduct("ZEL");
    params.sourceRoot = folder.File("not-mounted/_BackupC/BakSou");
    params.sourceDirs = {Src("ZEL")};
    EXPECT_FALSE(BackupSouLW(folder.Context()));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Mkdir BakSou."});
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (fmVorlund_BackupSouLW)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(folder.File("not-mounted")));
}

TEST_F(SourceCopyTest, MissingRsyncIsAClearError) {
    MakeProduct("ZEL");
    params.sourceDirs = {Src("ZEL")};
    fs::create_directories(folder.File("empty-path"));
    ScopedEnv path("PATH", folder.File("empty-path"));
    EXPECT_FALSE(BackupSouLW(folder.Context()));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Mkdir BakSou.", kMsgRsyncMissing}));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (fmVorlund_BackupSouLW)"));
    EXPECT_THAT(folder.ErrText(), HasSubstr(kMsgRsyncMissing));
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_THAT(folder.ui.boxes[0], HasSubstr("rsync"));
    EXPECT_FALSE(fs::exists(Dst("ZEL")));
}

TEST_F(SourceCopyTest, NotConfiguredWithoutRootOrFolders) {
    EXPECT_FALSE(SourceCopyConfigured(params));  // folders missing
    params.sourceDirs = {" "};
    EXPECT_FALSE(SourceCopyConfigured(params));
    params.sourceDirs = {Src("ZEL")};
    params.sourceRoot = " ";
    EXPECT_FALSE(SourceCopyConfigured(params));
}

}  // namespace
}  // namespace vorlund::test
