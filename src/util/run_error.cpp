/*
 * Turns system failures into the log's RunError. Errno values are mapped to the classic run-time
 * numbers, and RunErrorFromErrno puts the system's text after the name of the object. ToRunError
 * returns a RunError unchanged and takes the errno from filesystem or system errors.
 */
#include "util/run_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vorlund {

// Any errno not listed falls back to 75, the path/file access error. EFBIG and EDQUOT both count
// as a full disk (61).
int ErrorNumberFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
            return kErrPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
            return kErrPathFileAccess;
        case ENOSPC:
#ifdef EDQUOT  // (no disk quotas in Windows' errno numbers)
        case EDQUOT:
#endif
        case EFBIG:
            return kErrDiskFull;
        case EINVAL:
            return kErrInvalidArgument;
        default:
            return kErrPathFileAccess;
    }
}

RunError RunErrorFromErrno(int err, const std::string& what) {
    std::string text = std::strerror(err);
    // For example, ENOENT with "open /x/y" gives number 53 and the text "open /x/y: " followed by
    // the system's message.
    if (!what.empty()) text = what + ": " + text;
    return RunError(ErrorNumberFromErrno(err), text);
}

RunError RunErrorFromCode(std::error_code error, const std::string& what) {
    return RunErrorFromErrno(error.value(), what);
}

RunError ToRunError(const std::exception& e) {
    if (auto* re = dynamic_cast<const RunError*>(&e)) return *re;
    if (auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        return RunError(ErrorNumberFromErrno(fe->code().value()), fe->what());
    }
    if (auto* se = dynamic_cast<const std::system_error*>(&e)) {
        return RunError(ErrorNumberFromErrno(se->code().value()), se->what());
    }
    // Any other exception becomes 5, invalid argument, and keeps its own text.
    return RunError(kErrInvalidArgument, e.what());
}

}  // namespace vorlund
