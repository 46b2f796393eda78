#include "util/settings_store.h"

#include <filesystem>
#include <optional>

#include "platform/env.h"
#include "platform/path_text.h"
#include "util/hex_text.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {
namespace {

std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A profile file split into lines (without their line ends). `lines` holds each line in the
// program's UTF-8 for matching; `raw` holds the file's own bytes, which are written back for
// every line the caller did not change, so that a line the code page cannot convert cleanly
// (a stray byte, a line saved in another code page) survives a rewrite of another key.
struct IniLines {
    std::vector<std::string> lines;
    std::vector<std::string> raw;

    static IniLines Load(platform::Env& env, const std::string& file) {
        IniLines ini;
        const std::string bytes = ReadFileBytesOrEmpty(env, file);
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // CR and LF never occur inside a double-byte character, so lines split cleanly.
            ini.lines.push_back(platform::FromAnsi(line));
            ini.raw.push_back(std::move(line));
            start = end + 1;
        }
        return ini;
    }

    void Set(size_t i, const std::string& text) {
        lines[i] = text;
        raw[i] = platform::ToAnsi(text);
    }
    void Insert(size_t i, const std::string& text) {
        lines.insert(lines.begin() + static_cast<long>(i), text);
        raw.insert(raw.begin() + static_cast<long>(i), platform::ToAnsi(text));
    }
    void Append(const std::string& text) { Insert(lines.size(), text); }
    void Erase(size_t i) {
        lines.erase(lines.begin() + static_cast<long>(i));
        raw.erase(raw.begin() + static_cast<long>(i));
    }

    static std::optional<std::string> SectionName(const std::string& line) {
        std::string t = Trim(line);
        if (t.size() >= 2 && t.front() == '[') {
            size_t close = t.find(']');
            if (close != std::string::npos) return Trim(t.substr(1, close - 1));
        }
        return std::nullopt;
    }

    static std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
        std::string t = Trim(line);
        if (t.empty() || t.front() == ';') return std::nullopt;
        size_t eq = t.find('=');
        if (eq == std::string::npos) return std::nullopt;
        return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
    }

    // [first line after the header, end) of the section, or nullopt.
    std::optional<std::pair<size_t, size_t>> FindSection(const std::string& section) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            auto name = SectionName(lines[i]);
            if (!name || !EqualsNoCase(*name, section)) continue;
            size_t end = i + 1;
            while (end < lines.size() && !SectionName(lines[end])) ++end;
            return std::make_pair(i + 1, end);
        }
        return std::nullopt;
    }

    // The file's bytes.
    std::string Serialise() const {
        std::string out;
        for (const auto& l : raw) {
            out += l;
            out += kCrLf;
        }
        return out;
    }
};

std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Cuts a value to the profile call's 255 bytes, counted in the file's code page.
std::string CutToIniLimit(const std::string& utf8) {
    std::string ansi = platform::ToAnsi(utf8);
    if (ansi.size() <= kIniValueMax) return utf8;
    std::string back = platform::FromAnsi(ansi.substr(0, kIniValueMax));
    // A double-byte character split by the cut comes back as a replacement mark; drop it.
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    while (back.size() >= 3 && back.compare(back.size() - 3, 3, kReplacement) == 0)
        back.resize(back.size() - 3);
    // A UTF-8 file cut inside a multi-byte sequence: drop the incomplete tail.
    size_t i = back.size();
    while (i > 0 && (static_cast<unsigned char>(back[i - 1]) & 0xC0) == 0x80) --i;
    if (i > 0 && static_cast<unsigned char>(back[i - 1]) >= 0xC0) {
        unsigned char lead = static_cast<unsigned char>(back[i - 1]);
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (back.size() - (i - 1) < need) back.resize(i - 1);
    }
    return back;
}

}  // namespace

std::string ReadINI(platform::Env& env, const std::string& file, const std::string& section,
                    const std::string& key) {
    try {
        IniLines ini = IniLines::Load(env, file);
        auto range = ini.FindSection(section);
        if (!range) return {};
        for (size_t i = range->first; i < range->second; ++i) {
            auto kv = IniLines::KeyValue(ini.lines[i]);
            if (kv && EqualsNoCase(kv->first, key)) return CutToIniLimit(Unquote(kv->second));
        }
    } catch (...) {
        // The profile call never fails: anything unreadable is an empty value.
    }
    return {};
}

namespace {
// The profile write; nothing when the new file is in place, else what went wrong. `mode` as
// WriteFileAtomically takes it.
std::optional<RunError> StoreIniValue(platform::Env& env, const std::string& file,
                                      const std::string& section, const std::string& key,
                                      const std::string& value, int mode) {
    try {
        IniLines ini = IniLines::Load(env, file);
        auto range = ini.FindSection(section);
        if (!range) {
            ini.Append("[" + section + "]");
            ini.Append(key + "=" + value);
        } else {
            bool replaced = false;
            size_t lastKey = range->first;  // insert after the section's last non-blank line
            for (size_t i = range->first; i < range->second; ++i) {
                if (!Trim(ini.lines[i]).empty()) lastKey = i + 1;
                auto kv = IniLines::KeyValue(ini.lines[i]);
                if (kv && EqualsNoCase(kv->first, key)) {
                    // The key keeps the spelling it has in the file: keys edited by hand stay
                    // as the operator wrote them.
                    ini.Set(i, kv->first + "=" + value);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) ini.Insert(lastKey, key + "=" + value);
        }
        WriteFileAtomically(env, file, ini.Serialise(), mode);
        return std::nullopt;
    } catch (const std::exception& e) {
        return ToRunError(e);
    }
}
}  // namespace

void WriteINI(platform::Env& env, const std::string& file, const std::string& section,
              const std::string& key, const std::string& value) {
    // Not reported, as the profile call does not report it; the old file stays whole.
    static_cast<void>(StoreIniValue(env, file, section, key, value, -1));
}

std::optional<RunError> StoreINI(platform::Env& env, const std::string& file,
                                 const std::string& section, const std::string& key,
                                 const std::string& value) {
    return StoreIniValue(env, file, section, key, value, -1);
}

void SaveSetting(platform::Env& env, const std::string& file, const std::string& section,
                 const std::string& key, const std::string& value) {
    if (std::optional<RunError> failed = StoreINI(env, file, section, key, value)) throw *failed;
}

// ---- Per-user settings ----------------------------------------------------------------------

namespace {
std::string RegSection(const std::string& hive, const std::string& keyPath) {
    return hive + "\\" + keyPath;
}

bool RegKeyExists(platform::Env& env, const std::string& section) {
    IniLines ini = IniLines::Load(env, env.UserSettingsFile());
    return ini.FindSection(section).has_value();
}

// The per-user file holds the data layer's scrambled database password: user-only rights.
constexpr int kUserSettingsMode = 0600;

void EnsureUserSettingsFolder(platform::Env& env) {
    namespace fs = std::filesystem;
    const fs::path folder = platform::FsPath(env.UserSettingsFile()).parent_path();
    std::error_code ec;
    if (fs::create_directories(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

bool HasKey(platform::Env& env, const std::string& file, const std::string& section,
            const std::string& key) {
    IniLines ini = IniLines::Load(env, file);
    auto range = ini.FindSection(section);
    if (!range) return false;
    for (size_t i = range->first; i < range->second; ++i) {
        auto kv = IniLines::KeyValue(ini.lines[i]);
        if (kv && EqualsNoCase(kv->first, key)) return true;
    }
    return false;
}
}  // namespace

bool RegWriteSetting(platform::Env& env, const std::string& hive, const std::string& keyPath,
                     const std::string& valueName, const RegValue& value) {
    const std::string section = RegSection(hive, keyPath);
    if (!RegKeyExists(env, section)) return false;
    std::string text;
    if (auto* n = std::get_if<int32_t>(&value)) {
        text = std::to_string(*n);
    } else if (auto* s = std::get_if<std::string>(&value)) {
        text = *s;
    } else {
        const auto& bytes = std::get<std::vector<uint8_t>>(value);
        text = ToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return !StoreIniValue(env, env.UserSettingsFile(), section, valueName, text, kUserSettingsMode);
}

bool RegDeleteSetting(platform::Env& env, const std::string& hive, const std::string& keyPath,
                      const std::string& valueName) {
    const std::string file = env.UserSettingsFile();
    const std::string section = RegSection(hive, keyPath);
    try {
        IniLines ini = IniLines::Load(env, file);
        auto range = ini.FindSection(section);
        if (!range) return false;
        for (size_t i = range->first; i < range->second; ++i) {
            auto kv = IniLines::KeyValue(ini.lines[i]);
            if (kv && EqualsNoCase(kv->first, valueName)) {
                ini.Erase(i);
                WriteFileAtomically(env, file, ini.Serialise(), kUserSettingsMode);
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

std::string GetUserSetting(platform::Env& env, const std::string& app, const std::string& section,
                           const std::string& key, const std::string& fallback) {
    const std::string file = env.UserSettingsFile();
    const std::string sec = app + "\\" + section;
    if (!HasKey(env, file, sec, key)) return fallback;
    return ReadINI(env, file, sec, key);
}

void SaveUserSetting(platform::Env& env, const std::string& app, const std::string& section,
                     const std::string& key, const std::string& value) {
    EnsureUserSettingsFolder(env);
    // Not reported, as the data layer's registry call does not report it.
    static_cast<void>(StoreIniValue(env, env.UserSettingsFile(), app + "\\" + section, key, value,
                                    kUserSettingsMode));
}

}  // namespace vorlund
