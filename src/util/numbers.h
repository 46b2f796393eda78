// Reading numbers out of text the way the classic Val() does, and writing them back. Neither
// direction looks at the process locale: "." is always the decimal point.
#pragma once

#include <string>

namespace vorlund {

// The number at the start of `text` (blanks skipped, an optional sign, digits with at most one
// decimal point, an optional exponent); 0 when there is none. Whatever follows is ignored.
double LeadingNumber(const std::string& text);

// The general decimal form with at most 15 significant digits, as "%.15G" writes it in the C
// locale: 12.5, 0, 1E-05, 1.23456789012346E+16; -0 is written 0.
void AppendGeneral15(std::string& out, double value);
std::string FormatGeneral15(double value);

// All digits of an integer.
void AppendInteger(std::string& out, long long value);
void AppendInteger(std::string& out, unsigned long long value);

}  // namespace vorlund
