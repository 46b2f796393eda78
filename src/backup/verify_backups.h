// Checking the backups already on disk: every backup file of every day folder against the
// folder's manifest, then through its engine's own verification once more.
#pragma once

#include <ostream>
#include <string>

#include "platform/env.h"
#include "shell_base/job_params.h"

namespace vorlund {

// Checks the day folders ("1" … "7") below `backupFolder`. Prints one line per file,
// "<path>\tOK\t<what was checked>" or "<path>\tFAILED\t<why>", and a summary line. A file
// without a manifest entry, with another SHA-256, that its engine's check refuses, or a
// manifest entry without its file, is a failure. PostgreSQL archives (".backup") are read
// whole by pg_restore (beside the configured pg_dump), Access copies (".mdb", ".accdb") are
// opened by VerifyAccessCopy; SQL Server backups (".BAK") get the manifest check only.
// A folder whose promotion was cut short gets its manifest repaired through `env`. Returns the
// number of failures.
int VerifyBackups(platform::Env& env, const JobParams& params, const std::string& backupFolder,
                  std::ostream& out);

// The backup folder --verify looks at: the setting "BackupPath", else the default folder.
std::string VerifyFolder(const JobParams& params);

}  // namespace vorlund
