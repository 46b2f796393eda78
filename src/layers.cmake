# Reads the layer table (src/layers.txt) into two lists of the caller:
#   vorlund_layer_names     the layers' names, lowest first
#   vorlund_layer_patterns  the regular expression of each layer's files, in the same order
# Included by src/CMakeLists.txt and by the layer check (tests/layers/check_layers.cmake), so
# both follow the one table.
function(vorlund_read_layer_table table)
    file(STRINGS "${table}" lines)
    set(names)
    set(patterns)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(#|$)")
            continue()
        endif()
        if(NOT line MATCHES "^[ \t]*([a-z_]+)[ \t]+([^ \t]+)[ \t]*$")
            message(FATAL_ERROR "${table}: not a layer line: ${line}")
        endif()
        list(APPEND names "${CMAKE_MATCH_1}")
        list(APPEND patterns "${CMAKE_MATCH_2}")
    endforeach()
    set(vorlund_layer_names "${names}" PARENT_SCOPE)
    set(vorlund_layer_patterns "${patterns}" PARENT_SCOPE)
endfunction()

# The number (0 lowest) of the layer of `path` (below src/), or empty for a path of no layer
# (system and third-party headers, folders the program does not have).
function(vorlund_layer_of path out)
    set(n 0)
    foreach(pattern IN LISTS vorlund_layer_patterns)
        if(path MATCHES "${pattern}")
            set(${out} ${n} PARENT_SCOPE)
            return()
        endif()
        math(EXPR n "${n} + 1")
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()
