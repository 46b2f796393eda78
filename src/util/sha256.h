// SHA-256 of a file, for checking that a copy holds the same bytes as its original.
#pragma once

#include <string>
#include <string_view>

namespace vorlund {

// The SHA-256 digest of the file's bytes as 64 lower-case hexadecimal digits. The file is read
// in large pieces, never whole. Throws RunError when it cannot be read.
std::string Sha256File(const std::string& path);

// The SHA-256 digest of bytes in memory, in the same form.
std::string Sha256Bytes(std::string_view bytes);

}  // namespace vorlund
