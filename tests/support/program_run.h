// Runs of a real program (the executable under test, a shell around it) with the output kept.
#pragma once

#include <string>
#include <vector>

namespace vorlund::test {

struct ProgramResult {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs `argv` (in `workDir` when one is given) with its output and errors written to
// `outFile`, waits for it, and gives its exit status and that output.
ProgramResult RunCapturing(const std::vector<std::string>& argv, const std::string& outFile,
                           const std::string& workDir = {});

}  // namespace vorlund::test
