# Fails when a part of the engine's code grows past its budget: the "text"
# figure of binutils' size (code and read-only data) summed over the objects
# of the named sources. Run as a test by tests/CMakeLists.txt:
#
#   cmake -DSIZE=<triplet>-size -DOBJECT_LIST=<file> -DSOURCES=<a.cpp,b.cpp>
#         -DBUDGET=<bytes> -DPART=<name> -P CheckCodeSize.cmake
#
# OBJECT_LIST holds the library's object files, one a line; SOURCES names
# the part's sources, comma-separated. Every source named must have exactly
# one object among them, so that a source renamed or split fails here
# instead of silently leaving the sum.
foreach(var SIZE OBJECT_LIST SOURCES BUDGET PART)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckCodeSize.cmake needs -D${var}=...")
    endif()
endforeach()

file(STRINGS "${OBJECT_LIST}" all)
string(REPLACE "," ";" sources "${SOURCES}")
set(objects)
foreach(source IN LISTS sources)
    set(found)
    foreach(object IN LISTS all)
        get_filename_component(name "${object}" NAME)
        if(name STREQUAL "${source}.obj" OR name STREQUAL "${source}.o")
            list(APPEND found "${object}")
        endif()
    endforeach()
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${PART}: ${count} objects of ${source} in the library, expected one")
    endif()
    list(APPEND objects ${found})
endforeach()

execute_process(COMMAND "${SIZE}" --format=berkeley ${objects}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SIZE} failed: ${err}")
endif()

# One line a object after the header: text data bss dec hex filename.
string(REPLACE "\n" ";" lines "${out}")
set(total 0)
set(counted 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([0-9]+)[ \t]+[0-9]+[ \t]+[0-9]+[ \t]+[0-9]+[ \t]+[0-9a-fA-F]+[ \t]+(.+)$")
        math(EXPR total "${total} + ${CMAKE_MATCH_1}")
        math(EXPR counted "${counted} + 1")
        get_filename_component(name "${CMAKE_MATCH_2}" NAME)
        message(STATUS "${name}: ${CMAKE_MATCH_1}")
    endif()
endforeach()
list(LENGTH objects expected)
if(NOT counted EQUAL expected)
    message(FATAL_ERROR "${PART}: ${SIZE} reported ${counted} of ${expected} objects:\n${out}")
endif()

message(STATUS "${PART}: ${total} bytes of text, budget ${BUDGET}")
if(total GREATER BUDGET)
    message(FATAL_ERROR "${PART} has grown to ${total} bytes of text, past its budget of ${BUDGET}")
endif()
