# Moves a shipped executable's debug information into a file of its own
# beside it, "<EXE>.debug", and leaves the executable stripped with a link
# to that file (its name and checksum), so that a debugger reading a crash
# address finds the symbols while a player downloads the game without them.
# Run after each link of the game:
#
#   cmake -DEXE=<exe> -DOBJCOPY=<triplet>-objcopy -DOBJDUMP=<triplet>-objdump
#         -P SplitDebugInfo.cmake
#
# Fails when the stripped executable still holds a debug section or the
# symbol file is missing.
foreach(var EXE OBJCOPY OBJDUMP)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "SplitDebugInfo.cmake needs -D${var}=...")
    endif()
endforeach()

set(symbols "${EXE}.debug")
file(REMOVE "${symbols}")
execute_process(COMMAND ${OBJCOPY} --only-keep-debug "${EXE}" "${symbols}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy could not copy the debug information of ${EXE}")
endif()
execute_process(COMMAND ${OBJCOPY} --strip-all "--add-gnu-debuglink=${symbols}" "${EXE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy could not strip ${EXE}")
endif()

execute_process(COMMAND ${OBJDUMP} -h "${EXE}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
if(sections MATCHES "[ \t]\\.debug_[a-z_]+")
    message(FATAL_ERROR "${EXE} still holds ${CMAKE_MATCH_0}")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${EXE} has no link to its symbol file")
endif()
if(NOT EXISTS "${symbols}")
    message(FATAL_ERROR "the symbol file ${symbols} is missing")
endif()
