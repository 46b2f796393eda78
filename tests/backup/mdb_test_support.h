// Small Access-like files for the tests of the Access backup pieces.
#pragma once

#include <string>

namespace vorlund::test {

// The real Access file of the fixtures folder.
inline std::string RealMdbFixture() {
    return std::string(VORLUND_FIXTURES_DIR) + "/mdb/node-adodb.mdb";
}

// `size` bytes: four bytes of version, `signature` (when not empty) at byte 4, then filler.
inline std::string JetLikeBytes(size_t size, const std::string& signature = "Standard Jet DB") {
    std::string bytes(size, '\x5a');
    const std::string head = std::string("\x00\x01\x00\x00", 4) + signature;
    bytes.replace(0, std::min(size, head.size()), head.substr(0, std::min(size, head.size())));
    return bytes;
}

}  // namespace vorlund::test
