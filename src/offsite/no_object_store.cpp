// The object stores of a build without libcurl (VORLUND_WITH_CURL off, the Windows build for
// now): off-site targets can be set, but no store can be reached; every copy, listing and
// check fails with the reason below, which the run log and the error log show as usual.
#include "offsite/object_store.h"
#include "offsite/offsite_run.h"
#include "util/run_error.h"

namespace vorlund {

namespace {
[[noreturn]] void NotInThisBuild() {
    throw RunError(kErrInvalidArgument,
                   "off-site copies need libcurl, which this build of the program lacks");
}
}  // namespace

std::unique_ptr<ObjectStore> MakeObjectStore(platform::Env&, const OffsiteSettings&,
                                             const OffsiteTarget&) {
    NotInThisBuild();
}

// No store exists to call these on; they are here because the off-site code names them.
bool ObjectStore::GetFile(const std::string&, const std::string&) { NotInThisBuild(); }

std::optional<FileDigest> ObjectStore::ObjectDigest(const std::string&) { NotInThisBuild(); }

}  // namespace vorlund
