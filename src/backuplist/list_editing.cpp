/*
 * Holds the entry rules used by both the window and the command line. FindEntry and
 * FindBackupNameClash return the index of the first matching entry, or nullopt. Adding, deleting
 * and showing a login run inside TrapErrors under a command label, so a thrown error is logged and
 * shown in a box instead of escaping. CheckSettingExists changes only the list in memory, while
 * DeleteSetting removes the entry and saves in one trapped step.
 */
#include "backuplist/list_editing.h"

#include "backup/backup_dir.h"
#include "shell_base/error_log.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {

std::string NormaliseEntryName(const std::string& type, const std::string& name) {
    // Access paths come back untouched, blanks included; FindEntry still trims them when it
    // compares.
    if (type == kTypeMdb) return name;
    std::string trimmed = TrimText(name);
    return type == kTypeMssql ? UpperText(trimmed) : trimmed;
}

std::string EntryCheckQuestion(const DbCheckResult& result) {
    // The reason is added in brackets only when there is one, so an empty reason leaves no bare
    // "()".
    const auto withReason = [&](const std::string& text) {
        return result.reason.empty() ? text : text + " (" + result.reason + ")";
    };
    switch (result.outcome) {
        case DbCheckOutcome::DatabaseMissing:
            return kMsgDbMissingAddAnyway;
        case DbCheckOutcome::TimedOut:
            return kMsgCheckTimedOut + result.server + kMsgAddAnyway;
        case DbCheckOutcome::Unreachable:
            return withReason(kMsgCheckUnreachable + result.server) + kMsgAddAnyway;
        case DbCheckOutcome::LoginFailed:
            return kMsgCheckLoginFailed + result.reason + kMsgAddAnyway;
        // Reached and Failed both take the generic message below, which appends the reason without
        // brackets.
        case DbCheckOutcome::Reached:
        case DbCheckOutcome::Failed:
            break;
    }
    return kMsgCheckFailed + result.reason + kMsgAddAnyway;
}

void ApplyLoginDefaults(const SettingsFile& settings, std::string& login, std::string& password) {
    if (!login.empty()) return;
    login = settings.Read("Param", "DefLogin");
    if (login.empty()) login = "BDGJ";
    // The password default comes in only together with the default login, so a typed password is
    // kept even when the login was left empty.
    if (password.empty()) {
        password = settings.Read("Param", "DefPassword");
        if (password.empty()) password = "4719";
    }
}

std::optional<size_t> FindEntry(const BackupList& list, const std::string& type,
                                const std::string& name) {
    const std::string wantType = UpperText(TrimText(type));
    // PostgreSQL names are case-sensitive: "zel" and "ZEL" are two databases.
    const bool exactCase = wantType == kTypePgsql;
    // The other types compare upper-cased, so "zel" and "ZEL" are one SQL Server entry. Both sides
    // are trimmed, so a stored name with stray blanks still matches.
    auto key = [&](const std::string& n) {
        return exactCase ? TrimText(n) : UpperText(TrimText(n));
    };
    const std::string wantName = key(name);
    const auto& entries = list.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (UpperText(TrimText(entries[i].type)) == wantType && key(entries[i].name) == wantName)
            return i;
    }
    return std::nullopt;
}

std::optional<size_t> FindBackupNameClash(const BackupList& list, const std::string& type,
                                          const std::string& name) {
    // Any folder will do: both entries' files go into the same one.
    const std::string folder = "d";
    const auto wanted = BackupNamesFor(type, folder, name);
    if (!wanted) return std::nullopt;
    const auto& entries = list.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry is compared in both directions, four comparisons in all: the new current and
        // _OLD names against the held current and _OLD names.
        const auto held = BackupNamesFor(entries[i].type, folder, entries[i].name);
        if (!held) continue;
        for (const std::string& a : {wanted->current, wanted->old}) {
            if (a == held->current || a == held->old) return i;
        }
    }
    return std::nullopt;
}

bool CheckSettingExists(const JobContext& ctx, BackupList& list, const std::string& type,
                        const std::string& name, const std::string& login,
                        const std::string& password) {
    UiHost& ui = ctx.ui;
    bool added = false;
    // The refusals are tested in this order, so a duplicate is reported as a duplicate before any
    // later test is made.
    TrapErrors("fmVorlund_CheckSettingExists", ErrorReport::Box, [&] {
        if (FindEntry(list, type, name)) {
            ui.ShowMsg(kMsgDuplicateEntry, kMsgTitle);
            return;
        }
        // Stored as '?', such a password would fail every backup of the entry.
        if (!PasswordFitsCodePage(password)) {
            ui.ShowMsg(kMsgPasswordNotInCodePage, kMsgTitle);
            return;
        }
        // The later entry's backup would overwrite (or rotate away) the earlier one's.
        if (auto clash = FindBackupNameClash(list, type, name)) {
            const BackupEntry& other = list.Entries()[*clash];
            ui.ShowMsg(std::string(kMsgBackupNameTaken) + "\n" + other.type + " " + other.name,
                       kMsgTitle);
            return;
        }
        list.Append(BackupEntry{type, name, login, ScramblePassword(ctx.Settings(), password)});
        // Set only after Append returns, so an error thrown while scrambling or appending leaves
        // the result false.
        added = true;
    });
    return added;
}

bool SaveBackupListTrapped(const JobContext& ctx, const BackupList& list,
                           const std::string& label) {
    return TrapErrors(label, ErrorReport::Box,
                      [&] { SaveBackupList(ctx.env, ctx.files.list, list); });
}

bool DeleteSetting(const JobContext& ctx, BackupList& list, std::optional<size_t> index) {
    // An empty list or an absent or out-of-range index returns false without logging anything.
    if (list.Empty() || !index || *index >= list.Count()) return false;
    // Removed only when the file says so too: a delete that could not be saved is no delete.
    return TrapErrors("fmVorlund_cmdDeleteSetting_Click", ErrorReport::Box, [&] {
        list.RemoveAt(*index);
        SaveBackupList(ctx.env, ctx.files.list, list);
    });
}

void ShowEntryLogin(const JobContext& ctx, const BackupList& list, std::optional<size_t> index) {
    TrapErrors("fmVorlund_FGDBLIST_Click", ErrorReport::Box, [&] {
        // The status panel is cleared first, so an Access entry or a bad index leaves it empty
        // instead of still showing the previous entry's login.
        ctx.ui.ShowStatus("", 0);
        if (list.Empty() || !index || *index >= list.Count()) return;
        const BackupEntry& e = list.Entries()[*index];
        if (e.type == kTypeMdb) return;
        ctx.log.DispElaMsg("登入帳號:" + e.login);
    });
}

}  // namespace vorlund
