// The free-space warning before an entry's backup: the day folder should hold at least twice
// the entry's previous backup (the new file is written beside the current one before it
// takes its name). The backup is tried either way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/run_record.h"
#include "shell_base/job_context.h"

namespace vorlund {

inline constexpr const char* kMsgLowSpace = "備份目錄空間不足:";

// The size of the entry's newest verified backup in the run record; 0 when there is none.
std::uintmax_t PreviousBackupSize(const std::vector<RunRecord>& records, const std::string& type,
                                  const std::string& name);

// Writes the important row kMsgLowSpace + folder when the free space of today's day folder is
// less than twice the entry's previous backup (from the records file `recordsPath`). Returns
// true when it warned. Throws RunError when the records cannot be read.
bool WarnIfLowOnSpace(const JobContext& ctx, const std::string& recordsPath,
                      const std::string& type, const std::string& name);

}  // namespace vorlund
