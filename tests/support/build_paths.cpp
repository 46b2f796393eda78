#include "support/build_paths.h"

namespace vorlund::test {

// Only this file sees the build's folder macros; the others reach them through kBuilt.
const BuildPaths kBuilt{VORLUND_BUILT_EXECUTABLE, VORLUND_BUILT_FAULT_RUNNER,
                        VORLUND_BUILT_FIXTURES_DIR, VORLUND_BUILT_TEST_SUPPORT_DIR,
                        VORLUND_BUILT_S3RVER_MODULES};

}  // namespace vorlund::test
