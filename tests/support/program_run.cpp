#include "support/program_run.h"

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace vorlund::test {

ProgramResult RunCapturing(const std::vector<std::string>& argv, const std::string& outFile,
                           const std::string& workDir) {
    platform::ProcessSpec launch;
    launch.argv = argv;
    launch.workDir = workDir;
    launch.stdoutFile = outFile;
    launch.mergeStderr = true;
    ProgramResult r;
    r.status = static_cast<int>(ShellAndWait(launch));
    r.out = ReadBytes(outFile);
    return r;
}

}  // namespace vorlund::test
