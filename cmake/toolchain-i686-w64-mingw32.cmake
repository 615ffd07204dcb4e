# The shipped 32-bit build. SSE2 arithmetic so float results match the 64-bit twin.
set(QUARN_TRIPLET i686-w64-mingw32)
set(QUARN_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
