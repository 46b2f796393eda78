// The backup list: its entries (entry/backup_entry.h) and its file "DBBakList.txt".
//
// File layout (one entry a line, CR LF, text in the ANSI code page):
//   TYPE,NAME,LOGIN,PASSWORD-HEX
// TYPE, NAME and LOGIN are written bare unless they hold a comma, a double quote, a line break
// or blanks at either end; then they are enclosed in double quotes with inner quotes doubled.
// The scrambled password is a byte string that may hold any byte (NUL, CR, LF, comma, quote),
// so it is written as lower-case hexadecimal digits, two per byte; empty stays empty.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "entry/backup_entry.h"
#include "platform/env.h"

namespace vorlund {

inline constexpr const char* kBackupListFileName = "DBBakList.txt";

// A line of the list file that could not be read. It is kept byte for byte and written back
// where it stood, so that no save of the list ever loses an entry someone can still repair.
struct UnreadableLine {
    size_t lineNumber = 0;     // 1-based line of the file where the record began
    size_t entriesBefore = 0;  // readable entries that stood before it
    std::string bytes;         // the record's bytes with its line end
};

// The list as the main window's grid holds it: the only in-memory copy.
class BackupList {
  public:
    const std::vector<BackupEntry>& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    // Type and name of every entry, in list order.
    std::vector<std::pair<std::string, std::string>> Keys() const;
    void Append(BackupEntry entry);
    void RemoveAt(size_t index);
    // Removes every entry and every unreadable line.
    void Clear();
    const std::vector<UnreadableLine>& Unreadable() const { return unreadable_; }
    void KeepUnreadable(UnreadableLine line) { unreadable_.push_back(std::move(line)); }
    // Why the list file could not be read, when it exists but could not be (permissions, an
    // I/O error); empty otherwise. Such a list holds nothing and is never saved over the file.
    const std::string& FileUnreadable() const { return fileUnreadable_; }
    void SetFileUnreadable(std::string reason) { fileUnreadable_ = std::move(reason); }
    // Called after every change (the window's grid listens).
    std::function<void()> onChanged;

  private:
    std::vector<BackupEntry> entries_;
    std::vector<UnreadableLine> unreadable_;
    std::string fileUnreadable_;
};

// `programFolder` + separator + "DBBakList.txt".
std::string BackupListPath(const std::string& programFolder);

// Loads the list file `path`, read through `env`, into `list` (replacing its entries) when it
// exists as a file; otherwise the list stays empty. Lines that cannot be read are kept in the list
// as unreadable lines (see BackupList::Unreadable); the others load. A file that exists but cannot
// be read leaves the list empty with its reason (BackupList::FileUnreadable) and throws RunError.
void LoadBackupList(platform::Env& env, const std::string& path, BackupList& list);
// Writes the whole list to `path` through `env` atomically (temporary file + rename), mode 0600,
// with the owner and group the file had: the administrator editing a service's list leaves it the
// service's. A file of another user is refused when the program cannot give it back (not run as the
// administrator), and so is a list whose file could not be read. Errors are thrown to the
// caller's trap; the old file then stays as it was.
void SaveBackupList(platform::Env& env, const std::string& path, const BackupList& list);

std::string SerialiseBackupList(const BackupList& list);
BackupList ParseBackupList(const std::string& bytes);

}  // namespace vorlund
