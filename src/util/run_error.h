// The program's one run-time error type: a number and a description, as the error log records
// them. Numbers follow the classic run-time numbering where one exists (53 file not found,
// 75 path/file access error, 76 path not found, 61 disk full, 5 invalid argument); errors of
// the database layer keep their native number.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace vorlund {

inline constexpr int kErrInvalidArgument = 5;
inline constexpr int kErrFileNotFound = 53;
inline constexpr int kErrDiskFull = 61;
inline constexpr int kErrPermissionDenied = 70;
inline constexpr int kErrPathFileAccess = 75;
inline constexpr int kErrPathNotFound = 76;

class RunError : public std::runtime_error {
  public:
    RunError(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}
    int Number() const { return number_; }
    const std::string& Description() const { return description_; }

  private:
    int number_;
    std::string description_;
};

// Maps an errno value to the run-time error number the logs use.
[[nodiscard]] int ErrorNumberFromErrno(int err);
// A RunError for an errno value, with `what` naming the object ("open /x/y").
[[nodiscard]] RunError RunErrorFromErrno(int err, const std::string& what);
// The same for an error code of the system environment (its numbers are errno values).
[[nodiscard]] RunError RunErrorFromCode(std::error_code error, const std::string& what);
// Any exception turned into (number, description) for the error log.
[[nodiscard]] RunError ToRunError(const std::exception& e);

}  // namespace vorlund
