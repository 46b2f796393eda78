#include "data/connection_string.h"

#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

// One "key=value" part as it stands in the text: where its raw value is and what it means.
struct RawPart {
    std::string key;        // trimmed
    bool hasValue = false;  // there was an "="
    size_t valueBegin = 0;  // raw value, braces or quotes included
    size_t valueEnd = 0;
    std::string value;  // the value with its quoting taken off
    char quote = 0;     // the quoting character the value is enclosed in ('{', '"', '\''), if any
};

// Reads a value that opens with `open` at `v`: the text up to the lone `close`, a doubled
// `close` standing for one. Sets `end` to the position after the closing character; false
// when there is none.
bool ReadQuoted(const std::string& text, size_t v, char close, std::string& value, size_t& end) {
    value.clear();
    for (size_t i = v + 1; i < text.size(); ++i) {
        if (text[i] != close) {
            value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == close) {
            value += close;
            ++i;
        } else {
            end = i + 1;
            return true;
        }
    }
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char ClosingOf(char open) { return open == '{' ? '}' : open; }

// `singleQuotes`: a value may also be enclosed in single quotes, as OLE DB allows. The reader of
// the strings the program builds does not take them (an ODBC value may begin with one); the
// masking does, so that no part of such a password is left standing.
std::vector<RawPart> ReadParts(const std::string& text, bool singleQuotes = false) {
    auto opens = [&](char c) { return c == '{' || c == '"' || (singleQuotes && c == '\''); };
    std::vector<RawPart> parts;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        size_t semi = text.find(';', i);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            size_t end = semi == std::string::npos ? text.size() : semi;
            RawPart p;
            p.key = TrimText(text.substr(i, end - i));
            if (!p.key.empty()) parts.push_back(p);
            i = end + 1;
            continue;
        }
        RawPart p;
        p.key = TrimText(text.substr(i, eq - i));
        p.hasValue = true;
        p.valueBegin = eq + 1;
        // Blanks may stand between "=" and an opening brace or quote.
        size_t v = p.valueBegin;
        while (v < text.size() && IsBlank(text[v])) ++v;
        if (v < text.size() && !opens(text[v])) v = p.valueBegin;
        size_t end = std::string::npos;  // the ";" that ends the part, or the text's end
        if (v < text.size() && opens(text[v])) {
            std::string unquoted;
            size_t after = 0;
            if (ReadQuoted(text, v, ClosingOf(text[v]), unquoted, after)) {
                size_t semiAfter = text.find(';', after);
                size_t tailEnd = semiAfter == std::string::npos ? text.size() : semiAfter;
                bool blankTail = true;
                for (size_t k = after; k < tailEnd; ++k) blankTail = blankTail && IsBlank(text[k]);
                end = tailEnd;
                // Text after the closing character makes the whole thing a plain value.
                p.value = blankTail ? unquoted : text.substr(p.valueBegin, tailEnd - p.valueBegin);
                if (blankTail) p.quote = text[v];
            } else {
                end = text.size();
                p.value = text.substr(p.valueBegin);
            }
        } else {
            end = text.find(';', v);
            if (end == std::string::npos) end = text.size();
            p.value = text.substr(v, end - v);
        }
        p.valueEnd = end;
        parts.push_back(p);
        i = end + 1;
    }
    return parts;
}

bool IsPasswordKey(const std::string& key) {
    // Blanks inside a key are ignored: "Jet OLEDB: Database  Password" is still a password.
    std::string k;
    for (char c : UpperText(key)) {
        if (!IsBlank(c)) k += c;
    }
    return k == "PWD" || k == "PASSWORD" || k == "JETOLEDB:DATABASEPASSWORD";
}

std::string Braced(const std::string& value) { return Enclosed(value, '{', '}'); }

}  // namespace

std::vector<std::pair<std::string, std::string>> SplitConnectionString(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& p : ReadParts(text)) out.emplace_back(std::move(p.key), std::move(p.value));
    return out;
}

std::string QuoteConnectionValue(const std::string& value) {
    if (value.empty()) return value;
    const bool needs = value.find_first_of(";={}\"'") != std::string::npos ||
                       IsBlank(value.front()) || IsBlank(value.back());
    return needs ? Braced(value) : value;
}

namespace {

// Braces that FreeTDS reads back: none doubled.
std::string FreeTdsBraced(const std::string& value) {
    if (value.find("};") != std::string::npos) {
        throw RunError(kErrInvalidArgument,
                       "a connection value holding \"};\" cannot be passed to the FreeTDS driver");
    }
    return "{" + value + "}";
}

std::string Join(const std::vector<std::pair<std::string, std::string>>& parts,
                 std::string (*braced)(const std::string&)) {
    std::string s;
    for (const auto& [k, v] : parts) {
        const bool driver = UpperText(TrimText(k)) == "DRIVER" && !v.empty();
        // The PostgreSQL driver reads "%41" in an unbraced password as "A".
        const bool escapedPassword =
            IsPasswordKey(TrimText(k)) && v.find_first_of("%+") != std::string::npos;
        const bool needsBraces = QuoteConnectionValue(v) != v;
        s += k + "=" + (driver || escapedPassword || needsBraces ? braced(v) : v) + ";";
    }
    return s;
}

}  // namespace

std::string JoinConnectionString(const std::vector<std::pair<std::string, std::string>>& parts) {
    return Join(parts, Braced);
}

std::string JoinFreeTdsConnectionString(
    const std::vector<std::pair<std::string, std::string>>& parts) {
    return Join(parts, FreeTdsBraced);
}

std::string MaskConnectionString(const std::string& text) {
    std::string out;
    size_t copied = 0;
    for (const auto& p : ReadParts(text, true)) {
        if (!p.hasValue) continue;
        std::string replacement;
        if (IsPasswordKey(p.key)) {
            replacement = "***";
        } else {
            // A value may hold a connection string of its own, as the ODBC bridge's "Extended
            // Properties" does; its passwords are masked inside it. A quote left open is read
            // as written, so that its passwords are found as well.
            const std::string raw =
                p.quote != 0 ? p.value : text.substr(p.valueBegin, p.valueEnd - p.valueBegin);
            const std::string inner = MaskConnectionString(raw);
            if (inner == raw) continue;
            replacement = p.quote != 0 ? Enclosed(inner, p.quote, ClosingOf(p.quote)) : inner;
        }
        out.append(text, copied, p.valueBegin - copied);
        out += replacement;
        copied = p.valueEnd;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace vorlund
