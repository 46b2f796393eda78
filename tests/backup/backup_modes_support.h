// The modes every engine's backup files and folders get under each kind of "BackupGroup".
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorlund::test {

struct BackupGroupCase {
    const char* what;
    const char* group;  // "BackupGroup"; empty: owner only
    unsigned folderMode;
    unsigned fileMode;
};

// Owner only; a group that may read them (root's, which every system has); a group the system
// does not know, which must not open them up nor make any step fail.
inline const BackupGroupCase kBackupGroupCases[] = {
    {"OwnerOnly", "", 0700, 0600},
    {"BackupGroupRoot", "root", 0750, 0640},
    {"UnknownGroup", "vorlund-no-such-group", 0700, 0600},
};

inline std::string BackupGroupCaseName(const ::testing::TestParamInfo<BackupGroupCase>& info) {
    return info.param.what;
}

// Each file has the case's mode and, with a known group, that group.
inline void ExpectBackupModes(const std::vector<std::string>& files, const BackupGroupCase& c) {
    const group* g = *c.group ? ::getgrnam(c.group) : nullptr;
    for (const std::string& file : files) {
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(FileMode(file), S_ISDIR(st.st_mode) ? c.folderMode : c.fileMode) << file;
        if (g) {
            EXPECT_EQ(st.st_gid, g->gr_gid) << file;
        }
    }
}

}  // namespace vorlund::test
