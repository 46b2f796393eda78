#include "util/text_file.h"

#include <filesystem>
#include <string>

#include "platform/env.h"
#include "platform/path_text.h"
#include "util/path_lock.h"
#include "util/run_error.h"

namespace vorlund {

std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}
void WriteBytesToFile(platform::Env& env, const std::string& path, std::string_view bytes,
                      platform::FileOpen how, int mode, bool forceMode) {
    if (const platform::FileStatus r = env.WriteFile(path, bytes, how, mode, forceMode); !r)
        throw RunErrorFromCode(r.error, std::string(r.step) + " " + path);
}

void AppendBytes(platform::Env& env, const std::string& path, std::string_view bytes) {
    WriteBytesToFile(env, path, bytes, platform::FileOpen::Append, 0644);
}

void AppendAnsiText(platform::Env& env, const std::string& path, std::string_view utf8Text) {
    AppendBytes(env, path, env.ToAnsi(utf8Text));
}

void AppendLogText(platform::Env& env, const std::string& path, std::string_view utf8Text) {
    const std::string bytes = env.ToAnsi(utf8Text);
    // Entries backing up at the same time write the same logs: one whole entry at a time.
    const auto lock = LockPath(path);
    WriteBytesToFile(env, path, bytes, platform::FileOpen::AppendNoFollow, 0644);
}

std::string ReadFileBytes(platform::Env& env, const std::string& path) {
    std::string out;
    if (const platform::FileStatus r = env.ReadFile(path, out); !r)
        throw RunErrorFromCode(r.error, std::string(r.step) + " " + path);
    return out;
}

std::vector<std::string> ReadLinesIfExists(platform::Env& env, const std::string& path) {
    std::vector<std::string> lines;
    std::error_code ec;
    if (!std::filesystem::exists(platform::FsPath(path), ec)) return lines;
    const std::string bytes = ReadFileBytes(env, path);
    size_t from = 0;
    while (from < bytes.size()) {
        size_t nl = bytes.find('\n', from);
        if (nl == std::string::npos) nl = bytes.size();
        lines.push_back(bytes.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

std::string ReadFileBytesOrEmpty(platform::Env& env, const std::string& path) {
    try {
        return ReadFileBytes(env, path);
    } catch (const RunError&) {
        return {};
    }
}

void WriteFileAtomically(platform::Env& env, const std::string& path, std::string_view bytes,
                         int mode) {
    std::string temp;
    if (const platform::FileStatus r = env.ReplaceFile(path, bytes, mode, temp); !r) {
        const std::string step = r.step;
        throw RunErrorFromCode(
            r.error, step == "rename" ? "rename " + temp + " -> " + path : step + " " + temp);
    }
}

}  // namespace vorlund
