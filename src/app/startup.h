// Start-up: the one-copy rule, the LOG folder, the process-wide settings and the log limits.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"
#include "shell_base/program_files.h"

namespace vorlund {

// Names the program files and loads the process-wide settings, all through `env`. With
// `folder`, the settings file and both logs lie in that folder; without it the family's
// framework layout is used (settings in <program>/../DAT/, logs in <program>/../LOG/). The
// list and the run records lie in the program folder. The error log goes to the error-log file
// from here on (SetErrorLogFile), and the base library's globals name the files too. Returns
// the files, named as far as it came (none when it failed before). Errors: ErrLog "InitGlobal".
ProgramFiles InitGlobal(platform::Env& env,
                        const std::optional<std::string>& iniFile = std::nullopt,
                        const std::optional<std::string>& folder = std::nullopt);

// The files of the program folder `programFolder` with the settings file and the logs named:
// the list and the run records beside the program.
ProgramFiles ProgramFilesOf(const std::string& programFolder, const std::string& settings,
                            const std::string& runLog, const std::string& errorLog);

// Delete the run-log / error-log file of `files` when longer than sizeKB × 1024 bytes. Never
// report anything.
void LimitLogFileSize(const ProgramFiles& files, int sizeKB = 100);
void LimitErrFileSize(const ProgramFiles& files, int sizeKB = 100);

std::string GetComputerNameText(platform::Env& env);
std::string GetUserNameText(platform::Env& env);

// The first `count` characters (not bytes) of a UTF-8 text.
std::string LeftChars(const std::string& utf8, size_t count);

enum class StartUpResult { Started, AnotherCopyRuns, Failed };

// The start-up of Main before any window, through `env`: refuse a second copy (holding the
// lock in `lock`), make the program folder current, create its LOG folder, InitGlobal with the
// program's INI name and folder (its files in `files`). Errors: ErrLog "sub_Main". Without
// `exclusive` no lock is taken: for a command that only reads the settings and may run beside
// the service.
StartUpResult StartUp(platform::Env& env, ProgramFiles& files, platform::InstanceLock& lock,
                      bool exclusive = true);

}  // namespace vorlund
