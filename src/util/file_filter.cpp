#include "util/file_filter.h"

namespace vorlund {

std::string MakeFilter(const std::string& filter) {
    std::string out = filter;
    for (char& c : out) {
        if (c == '|') c = '\0';
    }
    return out;
}

std::vector<FilterChoice> ParseFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!filter.empty()) parts.push_back(current);
    std::vector<FilterChoice> choices;
    for (size_t i = 0; i < parts.size(); i += 2) {
        FilterChoice choice{parts[i], i + 1 < parts.size() ? parts[i + 1] : std::string()};
        // push_back rather than = "*": g++ 12 warns wrongly (-Wrestrict) about the one-character
        // assignment once it is inlined here.
        if (choice.pattern.empty()) choice.pattern.push_back('*');
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::vector<std::string> DialogNameFilters(const std::string& filter) {
    std::vector<std::string> out;
    for (const FilterChoice& choice : ParseFilter(filter)) {
        std::string patterns;
        for (char c : choice.pattern) patterns += (c == ';') ? ' ' : c;
        out.push_back(choice.description + " (" + patterns + ")");
    }
    return out;
}

}  // namespace vorlund
