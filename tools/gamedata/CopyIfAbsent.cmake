# cmake -DSOURCE=<file> -DDEST=<file> -P CopyIfAbsent.cmake
# Puts the default settings file beside the game unless the game has already
# written its own there.
if(NOT EXISTS "${DEST}")
    file(COPY_FILE "${SOURCE}" "${DEST}")
endif()
