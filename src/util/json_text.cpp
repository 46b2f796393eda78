#include "util/json_text.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace vorlund {

std::string JsonLine(const nlohmann::ordered_json& value) {
    const std::string text =
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // The library leaves DEL and the replacement character as they are; the program's files
    // have always held them as escapes (a DEL is a control character to a terminal). Neither
    // byte sequence can stand outside a string or inside another character, so they are
    // swapped for their escapes in the finished text.
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x7f') {
            out += "\\u007f";
        } else if (text.compare(i, kReplacement.size(), kReplacement) == 0) {
            out += "\\ufffd";
            i += kReplacement.size() - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace vorlund
