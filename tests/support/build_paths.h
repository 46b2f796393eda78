// Where the build put the programs the tests start, and where the tests' own files lie. Only
// build_paths.cpp is compiled with these folders, so every other test file compiles the same in
// any build folder and work tree (and a compiler cache serves them all).
#pragma once

namespace vorlund::test {

struct BuildPaths {
    const char* executable;     // the program under test (build/vorlund)
    const char* faultRunner;    // the program with a fault-injecting environment
    const char* fixtures;       // tests/fixtures
    const char* support;        // tests/support
    const char* s3rverModules;  // the S3-protocol test server's node_modules
};

extern const BuildPaths kBuilt;

}  // namespace vorlund::test

#define VORLUND_EXECUTABLE (::vorlund::test::kBuilt.executable)
#define VORLUND_FAULT_RUNNER (::vorlund::test::kBuilt.faultRunner)
#define VORLUND_FIXTURES_DIR (::vorlund::test::kBuilt.fixtures)
#define VORLUND_TEST_SUPPORT_DIR (::vorlund::test::kBuilt.support)
#define VORLUND_S3RVER_MODULES (::vorlund::test::kBuilt.s3rverModules)
