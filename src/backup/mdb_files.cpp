#include "backup/mdb_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/path_text.h"
#include "util/path_helpers.h"

namespace vorlund {
namespace fs = std::filesystem;

std::string LockFileName(const std::string& path) {
    std::string out = path;
    for (size_t i = 0; i + 3 <= out.size();) {
        if (UpperText(out.substr(i, 3)) == "MDB") {
            out[i] = out[i] == 'M' ? 'L' : 'l';
            i += 3;
        } else {
            ++i;
        }
    }
    return out;
}

bool MdbSizeAcceptable(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(platform::FsPath(path), ec)) return false;
    const std::uintmax_t size = fs::file_size(platform::FsPath(path), ec);
    return !ec && size >= kMdbMinimumSize;
}

bool HasJetSignature(const std::string& path) {
    static constexpr std::string_view kJet = "Standard Jet DB";
    static constexpr std::string_view kAce = "Standard ACE DB";
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    if (!in) return false;
    char head[4 + kJet.size()];
    if (!in.read(head, sizeof head)) return false;
    const std::string_view signature(head + 4, kJet.size());
    return signature == kJet || signature == kAce;
}

std::vector<std::string> LockFilesBeside(const std::string& path) {
    const fs::path database = platform::FsPath(path);
    const std::string stem = UpperText(platform::PathString(database.stem()));
    fs::path folder = database.parent_path();
    if (folder.empty()) folder = ".";
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = UpperText(platform::PathString(it->path().filename()));
        if (name == stem + ".LDB" || name == stem + ".LACCDB") {
            found.push_back(platform::PathString(database.parent_path() / it->path().filename()));
        }
    }
    return found;
}

}  // namespace vorlund
