#include "backup/free_space.h"

#include "backup/backup_dir.h"

namespace vorlund {

std::uintmax_t PreviousBackupSize(const std::vector<RunRecord>& records, const std::string& type,
                                  const std::string& name) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->type == type && it->name == name && it->verification == "verified" && it->size)
            return it->size;
    }
    return 0;
}

bool WarnIfLowOnSpace(const JobContext& ctx, const std::string& recordsPath,
                      const std::string& type, const std::string& name) {
    const std::uintmax_t previous =
        PreviousBackupSize(ReadRunRecords(ctx.env, recordsPath), type, name);
    if (previous == 0) return false;
    const std::string folder = GetBackupDir(ctx, false);
    if (folder.empty()) return false;
    const platform::Result<std::uint64_t> available = ctx.env.FreeSpace(folder);
    if (!available || available.value() / 2 >= previous) return false;
    ctx.log.WriteFGLog(kKindImportant, type, name, kMsgLowSpace + folder);
    return true;
}

}  // namespace vorlund
