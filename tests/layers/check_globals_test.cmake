# Tests check_globals.cmake on small trees of its own:
#
#   cmake -DCHECK=<check_globals.cmake> -DWORK_DIR=<scratch folder> -P check_globals_test.cmake
#
# A tree whose process-wide objects have no destructor passes (pointers, references, constexpr
# values, objects made with new and never deleted, functions that return objects, locals); each
# planted object with a destructor is reported once, with its file and line; the module of the
# process-wide values is not reported.

cmake_minimum_required(VERSION 3.25)

if(NOT CHECK OR NOT WORK_DIR)
    message(FATAL_ERROR "usage: cmake -DCHECK=<script> -DWORK_DIR=<dir> -P check_globals_test.cmake")
endif()

set(failures 0)
function(fail text)
    message("FAILED: ${text}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
endfunction()

# Runs the check; sets <prefix>_rc and <prefix>_out (stdout and stderr together).
function(run_check prefix root)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${root}" "-DMODULE=^util/globals\\.(h|cpp)$"
                ${ARGN} -P "${CHECK}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${prefix}_rc "${rc}" PARENT_SCOPE)
    set(${prefix}_out "${out}" PARENT_SCOPE)
endfunction()

set(clean_text [=[
// Nothing here is destroyed at the end of the process.
#include <string>
#include <vector>

namespace vorlund {

inline constexpr const char* kTitle = "title";
constexpr std::array<const char*, 2> kNames = {"a", "b"};
const char* const kFolders[] = {"D:\\ZEL", "D:\\VA35"};
std::atomic<int> gCount{0};
const Clock* gClock = nullptr;
DWORD gFlags = 0;
std::string& gSetting = *new std::string;
thread_local UiHost* tHost = nullptr;
std::string Joined(const std::vector<std::string>& parts);
std::unique_ptr<Connection> Open(const std::string& text) {
    std::string local = text;
    static std::map<std::string, int>* cache = new std::map<std::string, int>;
    static const char* kWhat = "[what]";
    static constexpr Limits kLimits{1, 2};
    static int calls = 0;
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return nullptr;
}
class Window {
    static std::unique_ptr<Window> Create(const std::string& name);
    static const QColor kBarColour;
    std::string name_;
};
std::optional<QMargins>& Frame() {
    static std::optional<QMargins> frame;
    return frame;
}

}  // namespace vorlund
]=])

set(planted_text [=[
#include <string>

namespace vorlund {

std::string gIniFile;
extern std::string gLogFile;
static std::map<std::string, int> gCache;
inline const std::vector<std::string> kDirs = {"a", "b"};
std::unique_ptr<Connection> gCNT;
ConsoleUiHost gDefaultHost;
const SystemClock kSystemClock;
thread_local std::vector<int> tStack;
std::mutex gMutex;
void Work() {
    static std::mutex registryMutex;
    static const std::string kReplacement = "\xEF\xBF\xBD";
    static QtUiHost host;
}
class Registry {
    static std::vector<std::string> names;
    inline static std::function<void()> hook;
};

}  // namespace vorlund
]=])

set(expected
    "(namespace scope): data/planted.cpp:5: std::string gIniFile"
    "(namespace scope): data/planted.cpp:6: extern std::string gLogFile"
    "(namespace scope): data/planted.cpp:7: static std::map<std::string, int> gCache"
    "(namespace scope): data/planted.cpp:8: inline const std::vector<std::string> kDirs"
    "(namespace scope): data/planted.cpp:9: std::unique_ptr<Connection> gCNT"
    "(namespace scope): data/planted.cpp:10: ConsoleUiHost gDefaultHost"
    "(namespace scope): data/planted.cpp:11: const SystemClock kSystemClock"
    "(namespace scope): data/planted.cpp:12: thread_local std::vector<int> tStack"
    "(namespace scope): data/planted.cpp:13: std::mutex gMutex"
    "(static): data/planted.cpp:15: static std::mutex registryMutex"
    "(static): data/planted.cpp:16: static const std::string kReplacement"
    "(static): data/planted.cpp:17: static QtUiHost host"
    "(static): data/planted.cpp:20: static std::vector<std::string> names"
    "(static): data/planted.cpp:21: inline static std::function<void()> hook")

# ---- a tree without such objects passes; so does the module of the process-wide values -----
set(root "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${root}")
file(WRITE "${root}/util/clean.h" "${clean_text}")
file(WRITE "${root}/util/globals.cpp" "${planted_text}")
run_check(clean "${root}")
if(NOT clean_rc EQUAL 0)
    fail("a clean tree was refused:\n${clean_out}")
endif()

# ---- each planted object is reported once ------------------------------------------------
file(WRITE "${root}/data/planted.cpp" "${planted_text}")
run_check(planted "${root}")
if(planted_rc EQUAL 0)
    fail("planted objects passed the check:\n${planted_out}")
endif()
foreach(line IN LISTS expected)
    string(FIND "${planted_out}" "process-wide object with a destructor ${line}" at)
    if(at EQUAL -1)
        fail("not reported: ${line}\n${planted_out}")
    endif()
endforeach()
# One match a report (a report's text may hold semicolons, which would split a list of lines).
string(REGEX MATCHALL "process-wide object with a destructor \\(" reported "${planted_out}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT reported_count EQUAL expected_count)
    fail("${reported_count} reports for ${expected_count} planted objects:\n${planted_out}")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} failure(s)")
endif()
message("check_globals: clean tree passes, planted objects reported")
