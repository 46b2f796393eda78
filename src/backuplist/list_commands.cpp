/*
 * Runs the command line's list, add and delete commands on the in-memory list. Results go to
 * `out`, refusals to `err`, and each command returns its exit status. Adding checks the file or
 * the connection itself, then leaves the shared list rules to CheckSettingExists and the saving to
 * SaveBackupListTrapped. Deleting finds the entry with FindEntry and leaves removing and saving to
 * DeleteSetting.
 */
#include "backuplist/list_commands.h"

#include <ostream>

#include "backuplist/list_editing.h"
#include "util/path_helpers.h"

namespace vorlund {

void PrintBackupList(const BackupList& list, std::ostream& out) {
    for (const auto& e : list.Entries()) {
        // Names and logins come from the list file: shown escaped, they cannot steer the
        // terminal or add lines of their own.
        out << EscapeControlChars(e.type) << "\t" << EscapeControlChars(e.name) << "\t"
            << EscapeControlChars(e.login) << "\n";
    }
}

int AddEntryCommand(const JobContext& ctx, BackupList& list, const DbExistsCheck& check,
                    const AddRequest& request, std::ostream& out, std::ostream& err) {
    const std::string type = UpperText(TrimText(request.type));
    if (type != kTypeMdb && type != kTypeMssql && type != kTypePgsql) {
        err << "vorlund: unknown type '" << EscapeControlChars(request.type)
            << "' (MDB, MSSQL or PGSQL)\n";
        return 2;
    }
    // The empty test trims again, so an Access path of only blanks, which NormaliseEntryName
    // leaves as typed, is refused with status 2 as well.
    const std::string name = NormaliseEntryName(type, request.name);
    if (TrimText(name).empty()) {
        err << "vorlund: " << kMsgEnterDbName << "\n";
        return 2;
    }
    std::string login, password;
    if (type == kTypeMdb) {
        // With --force an Access path is added even when no file is found; its login and password
        // stay empty.
        if (!FileExists(name) && !request.force) {
            err << "vorlund: no such file: " << EscapeControlChars(name)
                << " (use --force to add it anyway)\n";
            return 1;
        }
    } else {
        login = TrimText(request.login.value_or(""));
        password = request.password;
        ApplyLoginDefaults(ctx.Settings(), login, password);
        // Without a check function the database counts as reached, so only the list rules in
        // CheckSettingExists can refuse the entry.
        const DbCheckResult checked =
            check ? check(type, name, login, password) : DbCheckResult{DbCheckOutcome::Reached};
        if (!checked.Reached()) {
            err << EntryCheckQuestion(checked) << "\n";
            if (!request.force) {
                err << "vorlund: not added (use --force to add it anyway)\n";
                SaveBackupListTrapped(ctx, list, "fmVorlund_cmdNewSetting_Click");
                return 1;
            }
        }
    }
    const bool added = CheckSettingExists(ctx, list, type, name, login, password);
    // The list file is written after every add command, whether or not it added an entry.
    const bool saved = SaveBackupListTrapped(ctx, list, "fmVorlund_cmdNewSetting_Click");
    // A refused entry returns 1 before the save result is looked at, so a failed save adds no
    // message of its own in that case.
    if (!added) return 1;
    if (!saved) {
        err << "vorlund: the list file could not be written: " << ctx.files.list << "\n";
        return 1;
    }
    out << "added: " << type << "\t" << EscapeControlChars(name) << "\t"
        << EscapeControlChars(login) << "\n";
    return 0;
}

int DeleteEntryCommand(const JobContext& ctx, BackupList& list, const std::string& type,
                       const std::string& name, std::ostream& out, std::ostream& err) {
    auto index = FindEntry(list, type, name);
    if (!index) {
        err << "vorlund: no entry " << EscapeControlChars(UpperText(TrimText(type))) << " "
            << EscapeControlChars(name) << "\n";
        return 1;
    }
    // Copied by value because the entry is printed after RemoveAt has changed the list.
    const BackupEntry entry = list.Entries()[*index];
    if (!DeleteSetting(ctx, list, index)) return 1;
    out << "deleted: " << entry.type << "\t" << EscapeControlChars(entry.name) << "\n";
    return 0;
}

}  // namespace vorlund
