/*
 * Copies each configured source folder into a folder of the same name under the destination root
 * by running rsync. Before that, it refuses sources that are relative, overlap the root or lie
 * inside a backup folder. BackupSouLW drives the work: it creates the root if needed and checks
 * that rsync is on the PATH. Then, for each source, it checks the folder name, SourceRefusal,
 * existence and a link at the destination before copying, and logs an END line. The path helpers
 * resolve links and ".." before any comparison.
 */
#include "jobs/source_copy.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {

inline constexpr const char* kRsync = "rsync";
inline constexpr const char* kMsgSourceInvalid = "來源資料夾無效:";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Strips only down to one character, so "/srv/ZEL//" becomes "/srv/ZEL" but "/" stays "/".
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
}

std::string QuotedIfBlank(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

// If fs::absolute fails, the path as given is kept, normalised and stripped of trailing
// separators.
std::string AbsoluteFolder(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(platform::FsPath(path), ec);
    if (ec) absolute = platform::FsPath(path);
    return WithoutTrailingSeparators(platform::PathString(absolute.lexically_normal()));
}

// The real path of a folder (links and ".." resolved); for one that does not exist yet, of
// the part that does, the rest added as written.
fs::path RealFolder(const std::string& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(platform::FsPath(path), ec);
    if (ec) real = platform::FsPath(path).lexically_normal();
    return platform::FsPath(WithoutTrailingSeparators(platform::PathString(real)));
}

// True when `inner` is `outer` or lies below it.
bool Within(const fs::path& inner, const fs::path& outer) {
    // For inner == outer the relative path is ".", which counts as within. For inner /srv and
    // outer /srv/a it is "..", which does not. It is empty when the two paths share no root, which
    // also does not count.
    const fs::path rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::string SourceRefusal(const std::string& source, const std::string& root,
                          const std::vector<std::string>& backupFolders) {
    // Checked on the trimmed text before any resolution, because weakly_canonical would make a
    // relative path absolute against the working folder.
    if (!platform::FsPath(TrimText(source)).is_absolute()) return kMsgSourceNotAbsolute;
    const fs::path real = RealFolder(TrimText(source));
    const fs::path realRoot = RealFolder(TrimText(root));
    // Both directions are tested: a source inside the root and a root inside the source are each
    // refused.
    if (Within(real, realRoot) || Within(realRoot, real)) return kMsgSourceOverlapsRoot;
    for (const auto& folder : backupFolders) {
        // Blank entries are skipped, so an unset second backup folder refuses nothing. Only a
        // source below a backup folder is refused, not one that holds it.
        if (!TrimText(folder).empty() && Within(real, RealFolder(TrimText(folder)))) {
            return kMsgSourceInBackupFolder;
        }
    }
    return {};
}

bool SourceCopyConfigured(const JobParams& params) {
    if (TrimText(params.sourceRoot).empty()) return false;
    for (const auto& dir : params.sourceDirs) {
        if (!TrimText(dir).empty()) return true;
    }
    return false;
}

std::string SourceFolderName(const std::string& source) {
    // Unlike WithoutTrailingSeparators, this strips every separator, so "/" leaves an empty name,
    // which BackupSouLW logs as invalid.
    std::string path = TrimText(source);
    while (!path.empty() && IsSeparator(path.back())) path.pop_back();
    return GetFileName(path);
}

std::string SourceDestination(const std::string& root, const std::string& source) {
    return AddBackslash(WithoutTrailingSeparators(TrimText(root)),
                        std::string(1, platform::kPathSeparator)) +
           SourceFolderName(source);
}

std::string SourceEndLine(const std::string& source) {
    return "XCopy " + SourceFolderName(source) + " END...";
}

std::string XCopyCommandLine(const std::string& source, const std::string& destination) {
    return "XCOPY " + QuotedIfBlank(source) + " " + QuotedIfBlank(destination) + " /D/K/E/Y/C/I/H ";
}

std::vector<std::string> RsyncArguments(const std::string& source, const std::string& destination) {
    // The trailing "/" copies the folder's contents into the destination folder, which rsync
    // creates when it is missing (XCOPY's /I).
    return {kRsync, "-a", "--update", AbsoluteFolder(source) + "/",
            AbsoluteFolder(destination) + "/"};
}

bool BackupSouLW(const JobContext& ctx) {
    // Starts false so that a throw caught by TrapErrors makes the routine return false.
    bool allCopied = false;
    TrapErrors("fmVorlund_BackupSouLW", ErrorReport::Box, [&] {
        const std::string root = WithoutTrailingSeparators(TrimText(ctx.params.sourceRoot));
        if (!DirExists(root)) {
            ctx.log.WriteLog(kMsgMkdirBakSou);
            // One folder level: a root on a share that is not mounted fails here instead of
            // growing a tree on the local disk.
            std::error_code ec;
            fs::create_directory(platform::FsPath(root), ec);
            if (ec || !DirExists(root)) {
                // When create_directory reports no error code but the folder is still missing,
                // ENOENT is reported.
                throw RunErrorFromErrno(ec ? ec.value() : ENOENT, "mkdir " + root);
            }
        }
        // Checked once before the loop, so a missing rsync aborts before any source is touched.
        if (ctx.env.FindInPath(kRsync).empty()) {
            ctx.log.WriteLog(kMsgRsyncMissing);
            throw RunError(kErrFileNotFound, kMsgRsyncMissing);
        }
        bool ok = true;
        for (const auto& dir : ctx.params.sourceDirs) {
            const std::string source = TrimText(dir);
            if (source.empty()) continue;
            // The checks run in order and the first failure decides. A refused source gets an
            // important row even when it does not exist, because SourceRefusal runs before
            // DirExists.
            if (SourceFolderName(source).empty()) {
                ctx.log.WriteLog(kMsgSourceInvalid + source);
                ok = false;
            } else if (const std::string refusal = SourceRefusal(
                           source, root, {ctx.params.backupFolder, ctx.params.secondBackupFolder});
                       !refusal.empty()) {
                ctx.log.WriteFGLog(kKindImportant, "", "", refusal + source);
                ok = false;
            } else if (!DirExists(source)) {
                ctx.log.WriteLog(kMsgSourceMissing + source);
                ok = false;
            } else if (const std::string destination =
                           SourceDestination(root, platform::PathString(RealFolder(source)));
                       fs::is_symlink(fs::symlink_status(platform::FsPath(destination)))) {
                // rsync would write through it into whatever it points to.
                ctx.log.WriteFGLog(kKindImportant, "", "", kMsgDestinationIsLink + destination);
                ok = false;
            } else {
                platform::ProcessSpec launch;
                // The real path is passed, so the copy reads the folder a link points to and names
                // the destination after it.
                launch.argv = RsyncArguments(platform::PathString(RealFolder(source)), destination);
                const long code = RunSupervised(ctx.env, launch, -1).exitCode;
                if (code != 0) {
                    ctx.log.WriteLog(kMsgRsyncExitPre + std::to_string(code) + ": " + source);
                    ok = false;
                }
            }
            // Logged for every non-blank source, whether it was copied, refused or failed.
            ctx.log.WriteLog(SourceEndLine(source));
        }
        // Set only when the loop completes; one failed source leaves it false while the others are
        // still copied.
        allCopied = ok;
    });
    return allCopied;
}

}  // namespace vorlund
