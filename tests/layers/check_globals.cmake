# Finds objects of the source tree that live for the whole process and run a destructor at its
# end:
#
#   cmake -DSOURCE_DIR=<src> [-DMODULE=<regex>] -P check_globals.cmake
#
# Reported, in the .h and .cpp files below SOURCE_DIR:
#   - an object defined or declared at namespace scope (a line that starts at the margin, as
#     clang-format lays namespace contents out) whose type has a destructor;
#   - a `static` or `thread_local` object inside a class or a function whose type has a
#     destructor. A function-local `static T* x = new T` is a pointer and never destroyed, so it
#     passes, as do references, pointers and constexpr values.
# A type has a destructor here when it is a standard container, string, smart pointer, function,
# mutex, stream, ... (or a template of one), a Qt class, or a class of the program (a name
# starting with a capital letter; the program's enumerations and plain structs are written as
# constexpr values or locals, never as mutable globals). C types of system interfaces, named in
# capitals (HANDLE, DWORD), have none.
#
# MODULE is a regular expression on the path below SOURCE_DIR of the files that hold the
# process-wide values the program keeps on purpose; they are not reported. Exits with an error
# when anything was reported.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR
        "usage: cmake -DSOURCE_DIR=<src> [-DMODULE=<regex>] -P check_globals.cmake")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

set(std_with_destructor
    "std::(basic_string|string|wstring|u8string|u16string|u32string|vector|deque|list|forward_list|map|multimap|set|multiset|unordered_map|unordered_multimap|unordered_set|unordered_multiset|function|mutex|recursive_mutex|timed_mutex|recursive_timed_mutex|shared_mutex|shared_timed_mutex|condition_variable|condition_variable_any|unique_ptr|shared_ptr|weak_ptr|optional|variant|any|regex|basic_regex|filesystem::path|thread|jthread|basic_ofstream|basic_ifstream|basic_fstream|ofstream|ifstream|fstream|ostringstream|istringstream|stringstream|locale|promise|future|shared_future|packaged_task|exception_ptr)[^A-Za-z0-9_]")

# Types of Qt that have no destructor, also inside std::optional, and the C types of system
# interfaces, named in capitals (HANDLE, DWORD, SQLHANDLE).
set(trivial_types
    "^(std::optional<)?(QColor|QMargins|QMarginsF|QPoint|QPointF|QSize|QSizeF|QRect|QRectF)>?$|^[A-Z][A-Z0-9_]*$")

# [qualifiers] type [template arguments] name [array] then '=', ';' or '{': an object, not a
# function (whose name is followed by '(').
set(type_regex "[A-Za-z_:][A-Za-z0-9_:]*(<([^;=()]|\\(\\))*>)?")
set(qualifiers "([a-z_]+[ \t]+)*")
set(object_tail "[ \t]+(const[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)[ \t]*(\\[[^;]*\\])?[ \t]*[=;{]")
set(margin_regex "^${qualifiers}${type_regex}${object_tail}")
set(static_regex
    "^[ \t]+${qualifiers}(static|thread_local)[ \t]+${qualifiers}${type_regex}${object_tail}")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
list(SORT sources)

set(problems 0)
foreach(file IN LISTS sources)
    if(MODULE AND file MATCHES "${MODULE}")
        continue()
    endif()
    # One list element a line, empty lines kept (for the line numbers); the characters that
    # CMake's lists treat specially are put back line by line.
    file(READ "${SOURCE_DIR}/${file}" text)
    string(REPLACE ";" "@SEMICOLON@" text "${text}")
    string(REPLACE "[" "@OPEN@" text "${text}")
    string(REPLACE "]" "@CLOSE@" text "${text}")
    string(REPLACE "\\" "@BACKSLASH@" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REPLACE "@SEMICOLON@" ";" line "${line}")
        string(REPLACE "@OPEN@" "[" line "${line}")
        string(REPLACE "@CLOSE@" "]" line "${line}")
        string(REPLACE "@BACKSLASH@" "\\" line "${line}")
        if(line MATCHES "constexpr|^[ \t]*(#|//|return[ \t]|using[ \t]|typedef[ \t]|friend[ \t]|case[ \t]|else|namespace|template)")
            continue()
        endif()
        if(line MATCHES "${margin_regex}")
            set(where "namespace scope")
        elseif(line MATCHES "${static_regex}")
            set(where "static")
        else()
            continue()
        endif()
        # The type alone.
        string(REGEX MATCH "${type_regex}${object_tail}" object "${line}")
        string(REGEX MATCH "^${type_regex}" type "${object}")
        # Keywords read as a type by the pattern.
        if(type MATCHES "^(static|inline|extern|const|constinit|thread_local|mutable|virtual|explicit|struct|class|enum|union|public|private|protected|operator|delete|throw|goto|new)$")
            continue()
        endif()
        if(type MATCHES "${trivial_types}")
            continue()
        endif()
        if(NOT "${type} " MATCHES "${std_with_destructor}" AND NOT type MATCHES "^(::)?[A-Z]" AND
           NOT type MATCHES "::[A-Z][A-Za-z0-9_]*(<.*>)?$")
            continue()
        endif()
        string(STRIP "${line}" shown)
        message("process-wide object with a destructor (${where}): ${file}:${number}: ${shown}")
        math(EXPR problems "${problems} + 1")
    endforeach()
endforeach()

list(LENGTH sources count)
if(problems GREATER 0)
    message(FATAL_ERROR "${problems} process-wide object problem(s) in ${count} files of ${SOURCE_DIR}")
endif()
message("globals: ${count} files of ${SOURCE_DIR} checked, no process-wide object with a destructor")
