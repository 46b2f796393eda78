#include "entry/backup_entry.h"

#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {

std::string Encrypt(const std::string& text, const std::string& key) {
    std::string out;
    TrapErrors("Encrypt", ErrorReport::Quiet, [&] {
        if (text.empty()) return;
        if (key.empty()) throw RunError(kErrInvalidArgument, "empty scrambling key");
        std::string copy = text;
        size_t p = 0;
        for (char& c : copy) {
            c = static_cast<char>(static_cast<unsigned char>(c) ^
                                  static_cast<unsigned char>(key[p]));
            p = (p + 1) % key.size();
        }
        out = std::move(copy);
    });
    return out;
}

std::string ScrambleKey(const SettingsFile& settings) {
    std::string key = settings.Read("Param", "ScrambleKey");
    return key.empty() ? kDefaultScrambleKey : key;
}

std::string ScramblePassword(const SettingsFile& settings, const std::string& clearUtf8) {
    return Encrypt(platform::ToAnsi(clearUtf8), ScrambleKey(settings));
}

std::string UnscramblePassword(const SettingsFile& settings, const std::string& scrambled) {
    return platform::FromAnsi(Encrypt(scrambled, ScrambleKey(settings)));
}

bool PasswordFitsCodePage(const std::string& clearUtf8) {
    return platform::FromAnsi(platform::ToAnsi(clearUtf8)) == clearUtf8;
}

}  // namespace vorlund
