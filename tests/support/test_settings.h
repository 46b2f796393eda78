// Settings files for tests that name them by their path.
#pragma once

#include <string>

#include "util/settings_store.h"

namespace vorlund::test {

// The settings file `path`, and the one the innermost ProgramFilesScope names
// (support/program_folder.h), read and written through the system's environment.
SettingsFile SettingsAt(const std::string& path);
SettingsFile CurrentSettings();

}  // namespace vorlund::test
