// The backup list's entry, as every layer above this one sees it: the type codes, the entry's
// fields, and the scrambling of its password (also used for other secrets of the settings).
#pragma once

#include <string>

namespace vorlund {

class SettingsFile;

inline constexpr const char* kTypeMdb = "MDB";
inline constexpr const char* kTypeMssql = "MSSQL";
inline constexpr const char* kTypePgsql = "PGSQL";

struct BackupEntry {
    std::string type;
    std::string name;
    std::string login;
    std::string scrambledPassword;  // bytes, never clear text
};

// XORs each byte of `text` with the key's bytes in turn; applying it twice gives the text
// back. An empty key is an error: one "Encrypt" entry in the error log and an empty result.
std::string Encrypt(const std::string& text, const std::string& key);

// The scrambling key: setting "ScrambleKey" in section "Param" of `settings`, default a fixed
// six-character ASCII value.
std::string ScrambleKey(const SettingsFile& settings);
inline constexpr const char* kDefaultScrambleKey = "Vk7#q2";

// A clear (UTF-8) password scrambled on its ANSI code page bytes with the key of `settings`,
// and back.
std::string ScramblePassword(const SettingsFile& settings, const std::string& clearUtf8);
std::string UnscramblePassword(const SettingsFile& settings, const std::string& scrambled);
// True when the password comes back unchanged from the ANSI code page the list file keeps it
// in; a character the code page lacks would be stored as '?'.
bool PasswordFitsCodePage(const std::string& clearUtf8);

}  // namespace vorlund
