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

// The file dialogs' type column in the window's language (the toolkit names types in English,
// "Folder" or "unknown", whatever its translations): "資料夾" for a folder, "Access 資料庫" for
// an .mdb or .accdb file, "PostgreSQL 備份檔" for .backup, otherwise the upper-case extension
// and "檔案" ("SO 檔案"), or "檔案" alone for a name without one.
std::string FileTypeName(bool folder, const std::string& fileName);

}  // namespace vorlund
