# Checks the include lines of a source tree against the program's layers:
#
#   cmake -DSOURCE_DIR=<src> [-DLAYERS=<table>] [-DALLOWED=<file>] -P check_layers.cmake
#
# The layers are those of the table (src/layers.txt unless LAYERS names another), lowest first:
# a file may include headers of its own layer or a lower one. A `gui/` sub-folder belongs to
# the layer of its folder. Reported:
#   - a header of a higher layer;
#   - a circle between layers: includes leading from one layer through others back to it
#     (every include counts here, those of the allow-list too);
#   - an operating-system header (<unistd.h>, <sys/...>, <windows.h>, ...) included outside
#     platform/: the OS is reached through platform/platform.h only;
#   - a Qt header or a header of a gui/ folder included by a file outside the gui/ folders
#     (the core builds without Qt); app/main.cpp, the executable, may include the window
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

if(NOT LAYERS)
    set(LAYERS "${SOURCE_DIR}/layers.txt")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/../../src/layers.cmake")
vorlund_read_layer_table("${LAYERS}")
set(layer_names "${vorlund_layer_names}")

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
    vorlund_layer_of("${file}" file_layer)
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
        vorlund_layer_of("${header}" header_layer)
        if(NOT file_layer STREQUAL "" AND NOT header_layer STREQUAL "" AND
           NOT header_layer EQUAL file_layer)
            # An edge between two layers, with the first include that makes it.
            if(NOT DEFINED edge_${file_layer}_${header_layer})
                set(edge_${file_layer}_${header_layer} "${file} includes ${header}")
                list(APPEND edges "${file_layer}>${header_layer}")
                list(APPEND next_${file_layer} ${header_layer})
            endif()
        endif()
        if(NOT file_layer STREQUAL "" AND NOT header_layer STREQUAL "" AND
           header_layer GREATER file_layer)
            list(GET layer_names ${file_layer} from)
            list(GET layer_names ${header_layer} to)
            list(APPEND reasons "a header of the ${to} layer included from the ${from} layer")
        endif()
        if(angle AND header MATCHES "${os_header_regex}" AND NOT file MATCHES "^platform/")
            list(APPEND reasons "an operating-system header outside platform/")
        endif()
        if(NOT in_gui AND NOT file STREQUAL "app/main.cpp")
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

# A circle: an edge from `from` to `to` while `to` leads back to `from`. Each circle is
# reported once, by the edge that leaves its lowest layer.
function(path_between from to out)
    set(queue ${from})
    set(seen ${from})
    set(parent_${from} "")
    while(queue)
        list(POP_FRONT queue node)
        if(node EQUAL to)
            set(path ${to})
            set(at ${to})
            while(NOT at EQUAL from)
                set(at ${parent_${at}})
                list(PREPEND path ${at})
            endwhile()
            set(${out} "${path}" PARENT_SCOPE)
            return()
        endif()
        foreach(n IN LISTS next_${node})
            if(NOT n IN_LIST seen)
                list(APPEND seen ${n})
                list(APPEND queue ${n})
                set(parent_${n} ${node})
            endif()
        endforeach()
    endwhile()
    set(${out} "" PARENT_SCOPE)
endfunction()

foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" ends "${edge}")
    list(GET ends 0 from)
    list(GET ends 1 to)
    path_between(${to} ${from} back)
    if(NOT back)
        continue()
    endif()
    # Once per circle: only from its lowest layer.
    set(lowest TRUE)
    foreach(n IN LISTS back)
        if(n LESS from)
            set(lowest FALSE)
        endif()
    endforeach()
    if(NOT lowest)
        continue()
    endif()
    set(names)
    list(GET layer_names ${from} first)
    list(APPEND names "${first}")
    set(via)
    set(previous ${from})
    foreach(n IN LISTS back)
        list(GET layer_names ${n} name)
        list(APPEND names "${name}")
        list(APPEND via "${edge_${previous}_${n}}")
        set(previous ${n})
    endforeach()
    list(JOIN names " -> " circle)
    list(JOIN via ", " why)
    message("layer circle: ${circle} (${why})")
    math(EXPR problems "${problems} + 1")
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
