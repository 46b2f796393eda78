// Bytes as hexadecimal text and back: scrambled passwords in the list and the settings, binary
// settings, digests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlund {

// Two lower-case digits per byte.
std::string ToHex(std::string_view bytes);
// The value of one hexadecimal digit (either case); -1 for anything else.
int HexDigitValue(char c);
// The bytes of a text of hexadecimal digit pairs (either case); nullopt for an odd length or a
// character that is not a digit.
std::optional<std::string> FromHex(std::string_view digits);

}  // namespace vorlund
