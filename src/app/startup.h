// Start-up: the one-copy rule, the LOG folder, the process-wide settings and the log limits.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorlund {

// Loads the process-wide settings. With `folder`, the settings file and both logs lie in that
// folder; without it the family's framework layout is used (settings in <program>/../DAT/,
// logs in <program>/../LOG/). Errors: ErrLog "InitGlobal".
void InitGlobal(const std::optional<std::string>& iniFile = std::nullopt,
                const std::optional<std::string>& folder = std::nullopt);

// Delete gLogFile / gErrFile when longer than sizeKB × 1024 bytes. Never report anything.
void LimitLogFileSize(int sizeKB = 100);
void LimitErrFileSize(int sizeKB = 100);

std::string GetComputerNameText();
std::string GetUserNameText();

// The first `count` characters (not bytes) of a UTF-8 text.
std::string LeftChars(const std::string& utf8, size_t count);

enum class StartUpResult { Started, AnotherCopyRuns, Failed };

// The start-up of Main before any window: refuse a second copy (holding the lock in `lock`),
// make the program folder current, create its LOG folder, InitGlobal with the program's INI
// name and folder. Errors: ErrLog "sub_Main". Without `exclusive` no lock is taken: for a
// command that only reads the settings and may run beside the service.
StartUpResult StartUp(platform::InstanceLock& lock, bool exclusive = true);

}  // namespace vorlund
