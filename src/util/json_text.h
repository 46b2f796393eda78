// UTF-8 text helpers: text as a JSON string (run records, alert bodies) and code points as
// UTF-8.
#pragma once

#include <string>

namespace vorlund {

// `text` (UTF-8) as a JSON string literal, quotes included: quotes, backslashes and control
// characters escaped; a byte that is not part of valid UTF-8 becomes \ufffd, so the result is
// always valid JSON.
std::string JsonString(const std::string& text);

// Appends one Unicode code point (below 0x110000) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace vorlund
