#include "util/path_helpers.h"

#include <filesystem>
#include <system_error>

#include "platform/path_text.h"

namespace vorlund {
namespace fs = std::filesystem;

bool DirExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(platform::FsPath(path), ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(platform::FsPath(path), ec);
    return !path.empty() && !ec && fs::exists(st) && !fs::is_directory(st);
}

std::string AddBackslash(const std::string& path, const std::string& separator) {
    if (path.empty()) return {};
    if (!separator.empty() && path.size() >= separator.size() &&
        path.compare(path.size() - separator.size(), separator.size(), separator) == 0)
        return path;
    return path + separator;
}

std::string GetPath(const std::string& path) {
    size_t pos = path.find_last_of("\\/");
    if (pos == std::string::npos || pos == 0) return {};
    return path.substr(0, pos);
}

std::string GetFileName(const std::string& path) {
    size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string GetFileNameNoExt(const std::string& name) {
    size_t pos = name.rfind('.');
    return pos == std::string::npos ? name : name.substr(0, pos);
}

std::string GetFileExt(const std::string& name) {
    size_t pos = name.rfind('.');
    if (pos == std::string::npos || pos + 1 == name.size()) return {};
    return name.substr(pos + 1);
}

std::string TrimText(const std::string& s) {
    size_t b = s.find_first_not_of(" ");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" ");
    return s.substr(b, e - b + 1);
}

std::string EscapeControlChars(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            const auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[d >> 4];
            out += kHex[d & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<std::string> SplitTrimmed(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        std::string part = TrimText(text.substr(start, end - start));
        if (!part.empty()) parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

std::string UpperText(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string SQLQuote(const std::optional<std::string>& value) {
    std::string out;
    AppendSQLQuote(out, value ? std::string_view(*value) : std::string_view());
    return out;
}

void AppendSQLQuote(std::string& out, std::string_view value) {
    out += '\'';
    // Only blanks are trimmed, as the classic Trim does.
    const size_t b = value.find_first_not_of(' ');
    if (b != std::string_view::npos) {
        const size_t e = value.find_last_not_of(' ') + 1;
        size_t from = b;
        for (size_t q = value.find('\'', from); q < e; q = value.find('\'', from)) {
            out.append(value, from, q + 1 - from);
            out += '\'';
            from = q + 1;
        }
        out.append(value, from, e - from);
    }
    out += '\'';
}

std::string SQLQuoteStr(const std::optional<std::string>& value) { return SQLQuote(value); }

std::string Enclosed(const std::string& text, char open, char close) {
    std::string out(1, open);
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == close) out += close;
    }
    return out + close;
}

std::string LibpqQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace vorlund
