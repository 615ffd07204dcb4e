# The 64-bit twin that the tests run, under Wine.
set(QUARN_TRIPLET x86_64-w64-mingw32)
set(QUARN_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
