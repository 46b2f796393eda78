#include "entry/secret_setting.h"

#include <filesystem>

#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "util/hex_text.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {

std::string ScrambleSecret(const SettingsFile& settings, const std::string& clearUtf8) {
    return ToHex(ScramblePassword(settings, clearUtf8));
}

std::string UnscrambleSecret(const SettingsFile& settings, const std::string& hexDigits) {
    const auto bytes = FromHex(TrimText(hexDigits));
    return bytes ? UnscramblePassword(settings, *bytes) : std::string();
}

bool StoreScrambledSecret(const SettingsFile& settings, const std::string& key,
                          const std::string& clearUtf8) {
    if (clearUtf8.empty()) return false;
    const std::string value = ScrambleSecret(settings, clearUtf8);
    // Reading the value back tells also of a value the file cannot hold as it was given.
    if (settings.Store("Param", key, value)) return false;
    if (settings.Read("Param", key) != value) return false;
    std::error_code ec;
    std::filesystem::permissions(
        platform::FsPath(settings.Path()),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    return !ec;
}

std::string ReadOwnerOnlySecretFile(platform::Env& env, const std::string& path,
                                    const std::string& settingName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::perms perms = fs::status(platform::FsPath(path), ec).permissions();
    if (ec) throw RunError(kErrFileNotFound, settingName + ": " + ec.message());
    if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        throw RunError(kErrPermissionDenied,
                       settingName + " may be read by others than its owner (chmod 600)");
    std::string text = ReadFileBytes(env, path);
    const size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos) text.resize(eol);
    return text;
}

}  // namespace vorlund
