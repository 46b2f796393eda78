// Text as a JSON string, for the program's JSON lines (run records, alert bodies).
#pragma once

#include <string>

namespace vorlund {

// `text` (UTF-8) as a JSON string literal, quotes included: quotes, backslashes and control
// characters escaped; a byte that is not part of valid UTF-8 becomes \ufffd, so the result is
// always valid JSON.
std::string JsonString(const std::string& text);

}  // namespace vorlund
