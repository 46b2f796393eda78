/*
 * Carries out the settings commands. Each checks a new value, writes it to the settings file, puts
 * it into a JobParams field and then calls the onChanged hook when one is set. FolderCommand and
 * ToolCommand return static records that give the section, key, error label and a member pointer
 * to the field, so one routine serves all folders and one serves both tools.
 */
#include "backuplist/settings_commands.h"

#include "shell_base/error_log.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
void Changed(JobParams& params) {
    if (params.onChanged) params.onChanged();
}

// Only ASCII 0–9 pass. An empty string passes too, but CheckBackupTimeInput refuses it earlier on
// length.
bool AllDigits(const std::string& s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}
}  // namespace

BackupTimeCheck CheckBackupTimeInput(const std::string& input) {
    // Length is counted in characters, so a typed full-width digit is refused as a
    // non-digit rather than as a wrong length.
    size_t chars = 0;
    for (unsigned char c : input) {
        // Counts UTF-8 lead bytes only, because continuation bytes have the form 10xxxxxx.
        // Full-width "０５３０" counts 4 characters but is 12 bytes long, so the next test refuses it
        // as non-numeric.
        if ((c & 0xC0) != 0x80) ++chars;
    }
    if (chars != 4) return {{}, kMsgBackupTimeLength};
    if (input.size() != 4 || !AllDigits(input)) return {{}, kMsgBackupTimeNumeric};
    const std::string hours = input.substr(0, 2);
    const std::string minutes = input.substr(2, 2);
    // Both parts are two ASCII digits here, so stoi cannot fail. "2460" is stopped at the hour
    // test with 24.
    if (std::stoi(hours) > 23) return {{}, kMsgBackupTimeHour};
    if (std::stoi(minutes) > 59) return {{}, kMsgBackupTimeMinute};
    return {hours + ":" + minutes, {}};
}

std::string SetBackupTime(JobParams& params, const SettingsFile& settings,
                          const std::string& input) {
    BackupTimeCheck check = CheckBackupTimeInput(input);
    if (!check.Ok()) return check.message;
    // The settings file is written before the box, so if the write throws the box keeps its old
    // time.
    TrapErrors("fmVorlund_cmdBackupTime_Click", ErrorReport::Box, [&] {
        settings.Save("Param", "BackupTime", check.value);
        params.backupTime = check.value;
    });
    Changed(params);
    return {};
}

const FolderCommandInfo& FolderCommand(FolderSetting which) {
    // Function-local static records, so the references returned stay valid after the call.
    static constexpr FolderCommandInfo kBackupPath{
        "Param", "BackupPath", "fmVorlund_cmdBackupDir_Click", &JobParams::backupFolder, false};
    static constexpr FolderCommandInfo kBackupPath2{"Param", "BackupPath2",
                                                    "fmVorlund_cmdBackupDir2_Click",
                                                    &JobParams::secondBackupFolder, false};
    static constexpr FolderCommandInfo kLogPath{"Param", "LogPath", "fmVorlund_cmdLogPath_Click",
                                                &JobParams::logFolder, true};
    switch (which) {
        case FolderSetting::BackupPath:
            return kBackupPath;
        case FolderSetting::BackupPath2:
            return kBackupPath2;
        case FolderSetting::LogPath:
            break;
    }
    return kLogPath;
}

FolderOutcome ApplyFolderChoice(JobParams& params, const SettingsFile& settings,
                                FolderSetting which, const std::string& picked,
                                const std::function<void()>& showNotFound) {
    const FolderCommandInfo& info = FolderCommand(which);
    std::string& box = params.*info.box;
    const std::string remembered = box;
    FolderOutcome outcome = FolderOutcome::Failed;
    TrapErrors(info.label, ErrorReport::Box, [&] {
        if (!picked.empty()) box = picked;
        // Only the log folder trims before the empty test; a backup-folder box of blanks goes on
        // to DirExists.
        const std::string probe = info.emptyAfterTrim ? TrimText(box) : box;
        if (probe.empty()) {
            box = remembered;
            outcome = FolderOutcome::KeptOld;
            return;
        }
        if (DirExists(box)) {
            settings.Save(info.section, info.key, box);
            outcome = FolderOutcome::Written;
            return;
        }
        Changed(params);
        if (showNotFound) showNotFound();
        box = remembered;
        outcome = FolderOutcome::NotFound;
    });
    // Notified on every path, including after a restore or a trapped error. A not-found choice
    // therefore calls onChanged twice, here and once inside the trap.
    Changed(params);
    return outcome;
}

std::string FolderNotFoundText(const std::string& folder) {
    return std::string(kMsgFolderNotFound) + "\n" + folder;
}

const ToolCommandInfo& ToolCommand(ToolSetting which) {
    static constexpr ToolCommandInfo kPgDump{"PARAM", "PG_DUMP", "fmVorlund_cmdPG_Dump_Click",
                                             kFilterPgDump, &JobParams::pgDumpPath};
    static constexpr ToolCommandInfo kSqlDmo{"PARAM", "SQLDMO", "fmVorlund_cmdSQLDMO_Click",
                                             kFilterSqlDmo, &JobParams::sqlServerDriver};
    return which == ToolSetting::PgDump ? kPgDump : kSqlDmo;
}

bool ApplyToolChoice(JobParams& params, const SettingsFile& settings, ToolSetting which,
                     const std::string& picked) {
    // A cancelled dialog returns before Changed, so listeners hear nothing; a trapped failure
    // still notifies them.
    if (picked.empty()) return false;
    const ToolCommandInfo& info = ToolCommand(which);
    bool written = TrapErrors(info.label, ErrorReport::Box, [&] {
        settings.Save(info.section, info.key, picked);
        params.*info.box = picked;
    });
    Changed(params);
    return written;
}

}  // namespace vorlund
