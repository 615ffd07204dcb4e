# cmake -DSOURCE=<archive> -DDEST=<archive> -P CopyArchive.cmake
# The i686 tree ships the archive that the x86_64 tree packed, and compiles the
# shader blobs that tree assembled (its tools cannot run on these machines),
# so that tree must have been built first.
if(NOT EXISTS "${SOURCE}")
    message(FATAL_ERROR "${SOURCE} is made by the x86_64-w64-mingw32 tree; build that tree first")
endif()
file(COPY_FILE "${SOURCE}" "${DEST}" ONLY_IF_DIFFERENT)
