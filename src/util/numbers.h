// Reading numbers out of text the way the classic Val() does.
#pragma once

#include <string>

namespace vorlund {

// The number at the start of `text` (blanks skipped, an optional sign, digits with at most one
// decimal point, an optional exponent); 0 when there is none. Whatever follows is ignored.
double LeadingNumber(const std::string& text);

}  // namespace vorlund
