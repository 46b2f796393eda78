// UTF-8 text helpers: JSON values on one line as the program's files and alerts write them, and
// code points as UTF-8.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace vorlund {

// `value` as compact JSON on one line. Bytes of a text that are not UTF-8 become U+FFFD, so
// the result is always valid JSON; control characters, DEL and U+FFFD are written as \u
// escapes (\n, \t and the like by their short forms), everything else as UTF-8 text.
std::string JsonLine(const nlohmann::ordered_json& value);

// Appends one Unicode code point (below 0x110000) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace vorlund
