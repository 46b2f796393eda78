// Secrets kept in the settings (the SMTP password, the object store's secret key): scrambled
// like the list's passwords and written as hexadecimal digits, or read from a file of their own
// that only its owner may read. Clear text stays in memory only.
#pragma once

#include <string>

#include "util/settings_store.h"

namespace vorlund {

// The value to store in a setting for a clear secret, and back (empty on bad digits), with the
// scrambling key of `settings`.
std::string ScrambleSecret(const SettingsFile& settings, const std::string& clearUtf8);
std::string UnscrambleSecret(const SettingsFile& settings, const std::string& hexDigits);

// Stores a clear secret, scrambled, as `key` in section "Param" of `settings`, and makes the
// file owner-only (it now holds a secret). True when the value reads back as written; an empty
// secret stores nothing and gives false.
bool StoreScrambledSecret(const SettingsFile& settings, const std::string& key,
                          const std::string& clearUtf8);

// The first line of the file `path` that the setting `settingName` names. A file that others
// than its owner may read or write is refused: whoever can read it has the secret already.
// Throws RunError (the setting's name and why, never the content).
// The file is read through `env`.
std::string ReadOwnerOnlySecretFile(platform::Env& env, const std::string& path,
                                    const std::string& settingName);

}  // namespace vorlund
