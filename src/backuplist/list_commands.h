// The backup-list commands of the command line: list, add and delete, through the same rules
// as the window's commands.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "backuplist/backup_list.h"
#include "data/db_check.h"
#include "shell_base/job_context.h"
#include "shell_base/ui_host.h"

namespace vorlund {

// Connection check of a new entry (type, name, login, clear password): how the attempt to
// reach the database ended. Unset means "not checked".
using DbExistsCheck = std::function<DbCheckResult(const std::string&, const std::string&,
                                                  const std::string&, const std::string&)>;

struct AddRequest {
    std::string type;
    std::string name;
    std::optional<std::string> login;
    std::string password;
    bool force = false;
};

// Prints type, name and login of every entry (never a password).
void PrintBackupList(const BackupList& list, std::ostream& out);

// Adds an entry and saves the list. Returns the exit status: 0 added, 1 refused (duplicate,
// unreachable database without force, missing file, save failed), 2 bad type or name. An
// unreachable database is told on `err` with the window's question (EntryCheckQuestion).
int AddEntryCommand(const JobContext& ctx, BackupList& list, const DbExistsCheck& check,
                    const AddRequest& request, std::ostream& out, std::ostream& err);

// Deletes the entry of that type and name and saves. 0 deleted, 1 no such entry or save
// failed.
int DeleteEntryCommand(const JobContext& ctx, BackupList& list, const std::string& type,
                       const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace vorlund
