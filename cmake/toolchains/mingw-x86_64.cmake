# The 64-bit Windows test programs, cross-built with mingw-w64.
set(ANYKEY_TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
