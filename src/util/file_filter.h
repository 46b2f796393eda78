// File-type filters of the file dialogs, written as "description|pattern|description|pattern"
// (patterns of one choice separated by ";"), and their forms for the dialogs that show them.
#pragma once

#include <string>
#include <vector>

namespace vorlund {

struct FilterChoice {
    std::string description;
    std::string pattern;  // "*.backup;*.bak"
};

// Every "|" replaced by a NUL character, as the classic file dialog takes its filter.
std::string MakeFilter(const std::string& filter);

// The description/pattern pairs; a description without a pattern gets "*".
std::vector<FilterChoice> ParseFilter(const std::string& filter);

// One name filter per choice as toolkit file dialogs read them: the description followed by
// " (" + the patterns separated by blanks + ")". The dialogs take the patterns from the last
// parentheses, so a description that already ends with its own patterns in parentheses is
// used as it is (its parentheses then hold the patterns in the order the filter gives them)
// and the patterns show only once.
std::vector<std::string> DialogNameFilters(const std::string& filter);

}  // namespace vorlund
