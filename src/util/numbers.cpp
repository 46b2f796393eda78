#include "util/numbers.h"

#include <cctype>
#include <cstdlib>

namespace vorlund {

double LeadingNumber(const std::string& text) {
    auto digit = [&](size_t k) { return std::isdigit(static_cast<unsigned char>(text[k])) != 0; };
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool dot = false;
    while (i < text.size() && (digit(i) || (text[i] == '.' && !dot))) {
        if (text[i] == '.') dot = true;
        ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && digit(j)) {
            i = j;
            while (i < text.size() && digit(i)) ++i;
        }
    }
    const std::string num = text.substr(start, i - start);
    return num.empty() ? 0.0 : std::strtod(num.c_str(), nullptr);
}

}  // namespace vorlund
