#include "util/file_filter.h"

#include <algorithm>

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

namespace {
// The patterns of a "*.a;*.b" or "*.a *.b" list, sorted, so two spellings of one set compare
// equal.
std::vector<std::string> PatternSet(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text + ";") {
        if (c == ';' || c == ' ') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// True when the description already ends with its own patterns in parentheses, as in
// "MDB資料庫(*.mdb)" for "*.mdb".
bool NamesItsPatterns(const std::string& description, const std::string& pattern) {
    if (description.empty() || description.back() != ')') return false;
    const size_t open = description.rfind('(');
    if (open == std::string::npos) return false;
    const std::string inside = description.substr(open + 1, description.size() - open - 2);
    return PatternSet(inside) == PatternSet(pattern);
}
}  // namespace

std::vector<std::string> DialogNameFilters(const std::string& filter) {
    std::vector<std::string> out;
    for (const FilterChoice& choice : ParseFilter(filter)) {
        std::string patterns;
        for (char c : choice.pattern) patterns += (c == ';') ? ' ' : c;
        // The dialog reads the patterns from the parentheses; they show only once.
        const std::string description =
            NamesItsPatterns(choice.description, choice.pattern)
                ? choice.description.substr(0, choice.description.rfind('('))
                : choice.description + " ";
        out.push_back(description + "(" + patterns + ")");
    }
    return out;
}

std::string FileTypeName(bool folder, const std::string& fileName) {
    if (folder) return "資料夾";
    const size_t dot = fileName.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return "檔案";
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (extension == "MDB" || extension == "ACCDB") return "Access 資料庫";
    if (extension == "BACKUP") return "PostgreSQL 備份檔";
    return extension + " 檔案";
}

}  // namespace vorlund
