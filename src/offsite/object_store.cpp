#include "offsite/object_store.h"

#include <cerrno>

#include "offsite/upload_body.h"
#include "util/run_error.h"

namespace vorlund {

bool ObjectStore::GetFile(const std::string& key, const std::string& path) {
    platform::HeldFile held = CreatePrivateFile(path, {});
    bool kept = false;
    try {
        FilePtr out(std::fopen(path.c_str(), "r+b"));
        if (!out) throw RunErrorFromErrno(errno, "write " + path);
        kept = DownloadTo(key, out.get());
        if (std::fflush(out.get()) != 0) throw RunErrorFromErrno(errno, "write " + path);
    } catch (...) {
        std::remove(path.c_str());
        throw;
    }
    // Nothing of a missing object is left behind.
    if (!kept) std::remove(path.c_str());
    return kept;
}

}  // namespace vorlund
