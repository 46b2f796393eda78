// The settings store: profile-string files ("[Section]" lines followed by "Key=Value" lines),
// read and written with the semantics of the classic profile calls, and the per-user settings
// file that stands in for the registry. Every file is read and written through the environment
// the caller gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/env.h"
#include "util/run_error.h"

namespace vorlund {

// Longest value ReadINI returns, in bytes of the file's code page.
inline constexpr size_t kIniValueMax = 255;

// The value of `key` in `section` of `file`; section and key match without regard to case.
// Surrounding blanks and one pair of enclosing quotes are removed. A missing file, section or
// key, and an empty value, all give an empty text. Longer values are cut to 255 bytes.
std::string ReadINI(platform::Env& env, const std::string& file, const std::string& section,
                    const std::string& key);

// Stores `value` under `key` in `section` of `file`, creating file, section or key as needed
// and keeping every other line (comments, order, other sections) as it was. The file is
// replaced atomically. A failed write is not reported, as with the profile call.
void WriteINI(platform::Env& env, const std::string& file, const std::string& section,
              const std::string& key, const std::string& value);
// The same with the failure given back (nothing when the value is stored), for the program's
// own settings: each caller decides what a setting that could not be saved is worth.
[[nodiscard]] std::optional<RunError> StoreINI(platform::Env& env, const std::string& file,
                                               const std::string& section, const std::string& key,
                                               const std::string& value);
// The same for a setting the operator has just chosen: one that could not be saved throws the
// RunError, for the command's trap to show.
void SaveSetting(platform::Env& env, const std::string& file, const std::string& section,
                 const std::string& key, const std::string& value);

// The program's settings file and the environment it is read and written through, as the
// application hands them to the code that reads or keeps a setting.
class SettingsFile {
  public:
    SettingsFile(platform::Env& env, std::string path) : env_(&env), path_(std::move(path)) {}
    platform::Env& Env() const { return *env_; }
    const std::string& Path() const { return path_; }

    // ReadINI, StoreINI and SaveSetting on this file.
    std::string Read(const std::string& section, const std::string& key) const {
        return ReadINI(*env_, path_, section, key);
    }
    [[nodiscard]] std::optional<RunError> Store(const std::string& section, const std::string& key,
                                                const std::string& value) const {
        return StoreINI(*env_, path_, section, key, value);
    }
    void Save(const std::string& section, const std::string& key, const std::string& value) const {
        SaveSetting(*env_, path_, section, key, value);
    }

  private:
    platform::Env* env_;
    std::string path_;
};

// ---- Per-user settings (the registry's place on this system) -----------------------------
//
// Keys are addressed as "Hive\Key\Path"; each key is one section of the per-user settings file
// (Env::UserSettingsFile()).

using RegValue = std::variant<int32_t, std::string, std::vector<uint8_t>>;

// Writes one value under an existing key; false when the key does not exist or the write
// failed. DWORDs are stored in decimal, texts as they are, byte arrays as hexadecimal digits.
bool RegWriteSetting(platform::Env& env, const std::string& hive, const std::string& keyPath,
                     const std::string& valueName, const RegValue& value);
// Deletes one value; false when the key or the value does not exist.
bool RegDeleteSetting(platform::Env& env, const std::string& hive, const std::string& keyPath,
                      const std::string& valueName);

// Per-application settings (application, section, key), as the data layer keeps its
// connection settings. Missing values give `fallback`.
std::string GetUserSetting(platform::Env& env, const std::string& app, const std::string& section,
                           const std::string& key, const std::string& fallback = {});
void SaveUserSetting(platform::Env& env, const std::string& app, const std::string& section,
                     const std::string& key, const std::string& value);

}  // namespace vorlund
