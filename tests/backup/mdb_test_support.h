// Small Access-like files for the tests of the Access backup pieces.
#pragma once

#include <cstdint>
#include <string>

#include "support/build_paths.h"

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

// Marks the row of the real fixture's table "Users" that holds "Angela" as deleted, the way the
// database engine deletes a row: the flag 0x4000 on the row's entry in its data page's row
// table (Jet 4: 4096-byte pages; the row count at byte 12, the row offsets from byte 14). The
// table's header still counts three rows; only a reader that reads every row sees two. Returns
// false when the file does not look like the fixture.
inline bool DeleteAngelaRow(std::string& bytes) {
    constexpr size_t kPage = 4096;
    const size_t at = bytes.find("Angela");
    if (at == std::string::npos) return false;
    const size_t page = at / kPage * kPage;
    if (bytes[page] != '\x01') return false;  // a data page
    auto u16 = [&](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    const unsigned rows = u16(page + 12);
    // Rows are stored from the page's end downwards: the row holding the text is the one with
    // the highest start at or below it.
    size_t best = 0;
    unsigned bestStart = 0;
    for (unsigned r = 0; r < rows; ++r) {
        const size_t entry = page + 14 + 2 * r;
        const unsigned start = u16(entry) & 0x1fff;
        if (start <= at - page && start >= bestStart) {
            bestStart = start;
            best = entry;
        }
    }
    if (best == 0) return false;
    bytes[best + 1] = static_cast<char>(static_cast<unsigned char>(bytes[best + 1]) | 0x40);
    return true;
}

}  // namespace vorlund::test
