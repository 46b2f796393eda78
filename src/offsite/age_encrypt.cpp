#include "offsite/age_encrypt.h"

#include <cstdio>
#include <vector>

#include "backup/promote.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {

namespace {
// Runs age with `options` on `source`, its output into `target` (a new owner-only file).
void RunAge(platform::Env& env, const std::vector<std::string>& options, const std::string& source,
            const std::string& target) {
    const std::string messages = target + ".err";
    platform::HeldFile held = CreatePrivateFile(env, target, {});
    platform::ProcessSpec launch;
    // age writes into the file made here, open since then, never to a name.
    launch.argv = {kAgeProgram};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    for (const std::string& arg :
         {std::string("--output"), env.InheritedFilePath(), std::string("--"), source})
        launch.argv.push_back(arg);
    launch.inheritFile = &held;
    launch.stderrFile = messages;
    launch.endWithParent = true;
    const SupervisedRun run = RunSupervised(env, launch, -1);
    held = platform::HeldFile();
    // age's first line says what went wrong; the next ones are its boilerplate.
    std::string said = ReadFileBytesOrEmpty(env, messages);
    said = TrimText(said.substr(0, said.find('\n')));
    static_cast<void>(env.RemoveFile(messages));
    if (run.exitCode == 0 && !run.stopped) return;
    static_cast<void>(env.RemoveFile(target));
    if (run.stopped) throw RunError(kErrPathFileAccess, "age: stopped on request");
    if (run.startError == std::errc::no_such_file_or_directory)
        throw RunError(kErrFileNotFound, std::string(kAgeProgram) + " is not installed");
    if (said.empty()) said = "exit code " + std::to_string(run.exitCode);
    throw RunError(kErrPathFileAccess, "age: " + EscapeControlChars(said));
}
}  // namespace

void EncryptForRecipients(platform::Env& env, const std::string& source, const std::string& target,
                          const std::string& recipientsFile) {
    RunAge(env, {"--encrypt", "--recipients-file", recipientsFile}, source, target);
}

void DecryptWithIdentity(platform::Env& env, const std::string& source, const std::string& target,
                         const std::string& identityFile) {
    RunAge(env, {"--decrypt", "--identity", identityFile}, source, target);
}

}  // namespace vorlund
