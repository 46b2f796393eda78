# Checks the include lines of a source tree against the program's layers:
#
#   cmake -DSOURCE_DIR=<src> [-DALLOWED=<file>] -P check_layers.cmake
#
# Layers, lowest first (a file may include headers of its own layer or a lower one):
#   platform     platform/
#   util         util/
#   shell base   shell/{error_log,run_log,globals,ui_host,job_params,job_context,owner_thread}.*
#   subsystems   backup/ backuplist/ data/ jobs/ offsite/ dialogs/, where dialogs/ (the program's
#                general windows) is the lowest and includes no other subsystem but data/
#                (the pick lists show query results)
#   application  every other file of shell/ (App, scheduler, command line, the fronts, main,
#                shell/gui/)
# A `gui/` sub-folder belongs to the layer of its folder.
#
# It also reports
#   - an operating-system header (<unistd.h>, <sys/...>, <windows.h>, ...) included outside
#     platform/: the OS is reached through platform/platform.h only;
#   - a Qt header or a header of a gui/ folder included by a file outside the gui/ folders
#     (the core builds without Qt); shell/main.cpp, the executable, may include the window
#     front.
#
# ALLOWED names a file of known exceptions, one "<file> -> <header>" a line ('#' starts a
# comment). An entry that no longer matches an include is reported too, so the list shrinks
# with the code. Exits with an error when anything was reported.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR
        "usage: cmake -DSOURCE_DIR=<src> [-DALLOWED=<file>] -P check_layers.cmake")
endif()

file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

set(layer_names "platform" "util" "shell base" "dialogs" "subsystems" "application")

# The layer number of a path below the source folder; empty for a path of no layer (system
# and third-party headers, or a folder the program does not have).
function(layer_of path out)
    if(path MATCHES "^platform/")
        set(n 0)
    elseif(path MATCHES "^util/")
        set(n 1)
    elseif(path MATCHES "^shell/(error_log|run_log|globals|ui_host|job_params|job_context|owner_thread)\\.(h|cpp)$")
        set(n 2)
    elseif(path MATCHES "^dialogs/")
        set(n 3)
    elseif(path MATCHES "^(backup|backuplist|data|jobs|offsite)/")
        set(n 4)
    elseif(path MATCHES "^shell/")
        set(n 5)
    else()
        set(n "")
    endif()
    set(${out} "${n}" PARENT_SCOPE)
endfunction()

set(os_header_regex
    "^(unistd|fcntl|signal|spawn|pwd|grp|dirent|termios|poll|pthread|ifaddrs|netdb|langinfo|iconv|dlfcn|syslog|sched|semaphore|utmp|glob|fnmatch|libgen|strings|wordexp|mqueue|aio|windows|winsock2|ws2tcpip|io|direct|shlobj|shellapi)\\.h$|^(sys|arpa|netinet|net)/")

set(allowed_entries)
if(ALLOWED)
    file(STRINGS "${ALLOWED}" allowed_lines)
    foreach(line IN LISTS allowed_lines)
        string(REGEX REPLACE "#.*$" "" line "${line}")
        string(STRIP "${line}" line)
        if(line STREQUAL "")
            continue()
        endif()
        string(REGEX REPLACE "[ \t]*->[ \t]*" " -> " line "${line}")
        list(APPEND allowed_entries "${line}")
    endforeach()
endif()
set(allowed_used)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h.in")
list(SORT sources)

set(problems 0)
foreach(file IN LISTS sources)
    layer_of("${file}" file_layer)
    set(in_gui FALSE)
    if(file MATCHES "(^|/)gui/")
        set(in_gui TRUE)
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
        if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
            continue()
        endif()
        set(angle FALSE)
        if(CMAKE_MATCH_1 STREQUAL "<")
            set(angle TRUE)
        endif()
        set(header "${CMAKE_MATCH_2}")

        set(reasons)
        layer_of("${header}" header_layer)
        # The pick lists of dialogs/ show query results: they may read through data/.
        set(reads_data FALSE)
        if(file MATCHES "^dialogs/" AND header MATCHES "^data/")
            set(reads_data TRUE)
        endif()
        if(NOT file_layer STREQUAL "" AND NOT header_layer STREQUAL "" AND
           header_layer GREATER file_layer AND NOT reads_data)
            list(GET layer_names ${file_layer} from)
            list(GET layer_names ${header_layer} to)
            list(APPEND reasons "a header of the ${to} layer included from the ${from} layer")
        endif()
        if(angle AND header MATCHES "${os_header_regex}" AND NOT file MATCHES "^platform/")
            list(APPEND reasons "an operating-system header outside platform/")
        endif()
        if(NOT in_gui AND NOT file STREQUAL "shell/main.cpp")
            if((angle AND header MATCHES "^Q") OR header MATCHES "(^|/)gui/")
                list(APPEND reasons "a Qt or gui/ header outside the gui/ folders")
            endif()
        endif()

        if(reasons)
            set(entry "${file} -> ${header}")
            if(entry IN_LIST allowed_entries)
                list(APPEND allowed_used "${entry}")
            else()
                list(JOIN reasons "; " why)
                message("layer violation: ${file} includes ${header}: ${why}")
                math(EXPR problems "${problems} + 1")
            endif()
        endif()
    endforeach()
endforeach()

foreach(entry IN LISTS allowed_entries)
    if(NOT entry IN_LIST allowed_used)
        message("stale allow-list entry: ${entry} (the include is gone: remove the entry)")
        math(EXPR problems "${problems} + 1")
    endif()
endforeach()

list(LENGTH sources count)
if(problems GREATER 0)
    message(FATAL_ERROR "${problems} layer problem(s) in ${count} files of ${SOURCE_DIR}")
endif()
message("layers: ${count} files of ${SOURCE_DIR} checked, no violation")
