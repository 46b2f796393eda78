# Tests check_layers.cmake on small trees of its own:
#
#   cmake -DCHECK=<check_layers.cmake> -DLAYERS=<layer table> -DWORK_DIR=<scratch folder>
#         -P check_layers_test.cmake
#
# The trees follow the program's layer table. A tree that keeps the rules passes; planted
# violations of each kind (an include of a higher layer, a circle between layers, ...) are
# reported one by one and fail the check; an allow-list excuses exactly its entries and reports
# a stale one, but never a circle.

cmake_minimum_required(VERSION 3.25)

if(NOT CHECK OR NOT LAYERS OR NOT WORK_DIR)
    message(FATAL_ERROR
        "usage: cmake -DCHECK=<script> -DLAYERS=<table> -DWORK_DIR=<dir> -P check_layers_test.cmake")
endif()

set(failures 0)
macro(fail text)
    message("FAILED: ${text}")
    math(EXPR failures "${failures} + 1")
endmacro()

# Writes `root`/`path` holding one include line per further argument (an argument that starts
# with '#' or a comment is written as the whole line).
function(source root path)
    set(text "// test file\n")
    foreach(inc IN LISTS ARGN)
        if(inc MATCHES "^[ \t]*[#/]")
            string(APPEND text "${inc}\n")
        else()
            string(APPEND text "#include ${inc}\n")
        endif()
    endforeach()
    string(APPEND text "int x;\n")
    file(WRITE "${root}/${path}" "${text}")
endfunction()

# Fails for each of `lines` that `output` does not hold after `kind` ("layer violation: ...").
function(expect_reported output kind)
    foreach(line IN LISTS ARGN)
        string(FIND "${output}" "${kind}: ${line}" at)
        if(at EQUAL -1)
            fail("not reported: ${kind}: ${line}\n${output}")
        endif()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# Runs the check; sets <prefix>_rc and <prefix>_out (stdout and stderr together).
function(run_check prefix root)
    set(extra)
    if(ARGN)
        list(APPEND extra "-DALLOWED=${ARGN}")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${root}" "-DLAYERS=${LAYERS}" ${extra}
                -P "${CHECK}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${prefix}_rc "${rc}" PARENT_SCOPE)
    set(${prefix}_out "${out}" PARENT_SCOPE)
endfunction()

# A tree that keeps every rule: each layer includes its own and lower ones, the platform its OS
# headers, gui files Qt, and main.cpp the window front.
function(clean_tree root)
    file(REMOVE_RECURSE "${root}")
    source("${root}" platform/platform.h "<string>")
    source("${root}" platform/posix.cpp "<unistd.h>" "<sys/stat.h>" "<signal.h>"
           "\"platform/platform.h\"")
    source("${root}" util/dates.h "<string>")
    source("${root}" util/dates.cpp "\"util/dates.h\"" "\"platform/platform.h\"" "<ctime>")
    source("${root}" util/gui/status_panel.cpp "<QFrame>" "\"util/dates.h\"")
    source("${root}" shell_base/globals.h "\"util/dates.h\"")
    source("${root}" shell_base/error_log.cpp "\"shell_base/globals.h\""
           "\"shell_base/job_context.h\"")
    source("${root}" dialogs/gui/frm_msg.cpp "<QDialog>" "\"util/gui/status_panel.h\""
           "\"shell_base/ui_host.h\"" "\"data/connection.h\"")
    source("${root}" backuplist/list_editing.cpp "\"shell_base/run_log.h\""
           "\"data/connection.h\"")
    source("${root}" backuplist/gui/fm_input.cpp "\"dialogs/gui/frm_msg.h\""
           "\"backuplist/list_editing.h\"")
    source("${root}" entry/backup_entry.h "\"shell_base/globals.h\"")
    source("${root}" data/db_connections.cpp "\"entry/backup_entry.h\"")
    source("${root}" backup/engines.cpp "\"entry/backup_entry.h\"" "\"shell_base/job_params.h\""
           "\"data/connection.h\"")
    source("${root}" offsite/offsite_run.cpp "\"backup/engines.h\"" "\"entry/secret_setting.h\"")
    source("${root}" backuplist/list_editing.h "\"backup/backup_dir.h\"")
    source("${root}" jobs/alerts.cpp "\"offsite/curl_easy.h\"" "\"backuplist/backup_list.h\"")
    source("${root}" data/connection.h "<sql.h>" "<sqltypes.h>")
    source("${root}" app/app.cpp "\"backup/engines.h\"" "\"app/scheduler.h\"")
    source("${root}" app/gui/fm_vorlund.cpp "<QWidget>" "\"app/app.h\""
           "\"backuplist/gui/fm_input.h\"")
    source("${root}" app/main.cpp "\"app/command_line.h\"" "\"app/gui/window_front.h\"")
endfunction()

# ---- a clean tree passes -----------------------------------------------------------------
set(clean "${WORK_DIR}/clean")
clean_tree("${clean}")
run_check(clean "${clean}")
if(NOT clean_rc EQUAL 0)
    fail("a clean tree was refused:\n${clean_out}")
endif()

# ---- planted violations are each reported ------------------------------------------------
set(planted "${WORK_DIR}/planted")
clean_tree("${planted}")
# upward includes, one per pair of layers that matters
source("${planted}" util/numbers.cpp "\"shell_base/globals.h\"")
source("${planted}" platform/extra.cpp "\"util/dates.h\"")
source("${planted}" util/gui/pickers.cpp "\"dialogs/gui/modal_seam.h\"")
source("${planted}" shell_base/run_log.cpp "\"backuplist/backup_list.h\"")
source("${planted}" backup/backup_dir.cpp "\"app/app.h\"")
source("${planted}" data/db_check.cpp "\"app/scheduler.h\"")
source("${planted}" backuplist/gui/fm_setting.cpp "\"app/gui/status_panel.h\"")
source("${planted}" dialogs/gui/frm_sure.cpp "\"backuplist/list_editing.h\"")
source("${planted}" backup/pg_backup.cpp "\"backuplist/backup_list.h\"")
source("${planted}" data/db_check.h "\"entry/backup_entry.h\"" "\"dialogs/pick_list.h\"")
source("${planted}" entry/scrambling.cpp "\"shell_base/globals.h\"" "\"data/connection.h\"")
# operating-system headers outside platform/
source("${planted}" util/text_file.cpp "<fcntl.h>" "<sys/stat.h>")
source("${planted}" app/command_line.cpp "<signal.h>")
source("${planted}" backup/script_text.cpp "  #  include <unistd.h>" "// #include <poll.h>")
source("${planted}" data/odbc.cpp "<arpa/inet.h>" "<windows.h>")
# Qt and gui headers in the core
source("${planted}" data/recordset.cpp "<QString>")
source("${planted}" app/scheduler.cpp "\"app/gui/qt_ui_host.h\"")

set(expected
    "util/numbers.cpp includes shell_base/globals.h: a header of the shell_base layer included from the util layer"
    "platform/extra.cpp includes util/dates.h: a header of the util layer included from the platform layer"
    "util/gui/pickers.cpp includes dialogs/gui/modal_seam.h: a header of the dialogs layer"
    "shell_base/run_log.cpp includes backuplist/backup_list.h: a header of the backuplist layer included from the shell_base layer"
    "backup/backup_dir.cpp includes app/app.h: a header of the app layer"
    "backup/pg_backup.cpp includes backuplist/backup_list.h: a header of the backuplist layer included from the backup layer"
    "data/db_check.cpp includes app/scheduler.h: a header of the app layer"
    "data/db_check.h includes dialogs/pick_list.h: a header of the dialogs layer included from the data layer"
    "entry/scrambling.cpp includes data/connection.h: a header of the data layer included from the entry layer"
    "backuplist/gui/fm_setting.cpp includes app/gui/status_panel.h: a header of the app layer"
    "dialogs/gui/frm_sure.cpp includes backuplist/list_editing.h: a header of the backuplist layer included from the dialogs layer"
    "util/text_file.cpp includes fcntl.h: an operating-system header outside platform/"
    "util/text_file.cpp includes sys/stat.h: an operating-system header outside platform/"
    "app/command_line.cpp includes signal.h: an operating-system header outside platform/"
    "backup/script_text.cpp includes unistd.h: an operating-system header outside platform/"
    "data/odbc.cpp includes arpa/inet.h: an operating-system header outside platform/"
    "data/odbc.cpp includes windows.h: an operating-system header outside platform/"
    "data/recordset.cpp includes QString: a Qt or gui/ header outside the gui/ folders"
    "app/scheduler.cpp includes app/gui/qt_ui_host.h: a Qt or gui/ header outside the gui/ folders")
run_check(planted "${planted}")
if(planted_rc EQUAL 0)
    fail("planted violations passed the check:\n${planted_out}")
endif()
expect_reported("${planted_out}" "layer violation" ${expected})
# Nothing else: the clean part of the tree raises no report.
string(REGEX MATCHALL "layer violation: [^\n]*" reported "${planted_out}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT reported_count EQUAL expected_count)
    fail("${reported_count} reports for ${expected_count} planted violations:\n${planted_out}")
endif()

# ---- circles between layers are each reported once -----------------------------------------
set(expected_circles
    "backup -> backuplist -> backup (backup/pg_backup.cpp includes backuplist/backup_list.h, backuplist/list_editing.h includes backup/backup_dir.h)"
    "entry -> data -> entry (entry/scrambling.cpp includes data/connection.h, data/db_check.h includes entry/backup_entry.h)"
    "data -> app -> backup -> data (data/db_check.cpp includes app/scheduler.h, app/app.cpp includes backup/engines.h, backup/engines.cpp includes data/connection.h)")
expect_reported("${planted_out}" "layer circle" ${expected_circles})
string(REGEX MATCHALL "layer circle: data -> dialogs -> data[^\n]*" twice "${planted_out}")
list(LENGTH twice twice_count)
if(NOT twice_count EQUAL 1)
    fail("the circle data -> dialogs -> data was reported ${twice_count} times:\n${planted_out}")
endif()

# ---- the allow-list excuses exactly its entries, never a circle ----------------------------
set(allowed_tree "${WORK_DIR}/allowed")
clean_tree("${allowed_tree}")
source("${allowed_tree}" util/process.cpp "<unistd.h>")
# An upward include that closes no circle: nothing below jobs/ reaches the application.
source("${allowed_tree}" jobs/metrics.cpp "\"app/app.h\"")
file(WRITE "${WORK_DIR}/allowed.txt"
     "# known exceptions\nutil/process.cpp -> unistd.h  # the wait itself\n\n"
     "jobs/metrics.cpp->app/app.h\n")
run_check(allowed "${allowed_tree}" "${WORK_DIR}/allowed.txt")
if(NOT allowed_rc EQUAL 0)
    fail("allowed includes were refused:\n${allowed_out}")
endif()

# An allowed upward include that closes a circle is still refused, as a circle.
source("${allowed_tree}" backup/engines.cpp "\"app/app.h\"")
file(APPEND "${WORK_DIR}/allowed.txt" "backup/engines.cpp -> app/app.h\n")
run_check(circle "${allowed_tree}" "${WORK_DIR}/allowed.txt")
string(FIND "${circle_out}" "layer circle: backup -> app -> backup (backup/engines.cpp includes app/app.h, app/app.cpp includes backup/engines.h)" at)
string(FIND "${circle_out}" "layer violation:" violation_at)
if(circle_rc EQUAL 0 OR at EQUAL -1 OR NOT violation_at EQUAL -1)
    fail("an allowed include that closes a circle passed, or was reported as a violation:\n${circle_out}")
endif()
source("${allowed_tree}" backup/engines.cpp "\"entry/backup_entry.h\"")

# An include the list does not name is still reported.
source("${allowed_tree}" util/clock.cpp "\"shell_base/ui_host.h\"")
run_check(unlisted "${allowed_tree}" "${WORK_DIR}/allowed.txt")
string(FIND "${unlisted_out}" "layer violation: util/clock.cpp includes shell_base/ui_host.h" at)
if(unlisted_rc EQUAL 0 OR at EQUAL -1)
    fail("an include missing from the allow-list passed:\n${unlisted_out}")
endif()

# An entry whose include has gone is reported, so the list cannot outlive the exception.
file(REMOVE "${allowed_tree}/util/clock.cpp")
source("${allowed_tree}" jobs/metrics.cpp "\"backuplist/backup_list.h\"")
run_check(stale "${allowed_tree}" "${WORK_DIR}/allowed.txt")
string(FIND "${stale_out}" "stale allow-list entry: jobs/metrics.cpp -> app/app.h" at)
if(stale_rc EQUAL 0 OR at EQUAL -1)
    fail("a stale allow-list entry passed:\n${stale_out}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} check(s) of the layer check failed")
endif()
message("the layer check reports every planted violation and passes a clean tree")
