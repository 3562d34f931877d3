# Cross-build for 64-bit Windows with Debian's MinGW-w64.
#
# The posix thread model is required: the win32 one has no std::mutex or
# std::thread, which JUCE 7 uses.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR AMD64)

set (KORVANE_MINGW_TRIPLE x86_64-w64-mingw32)

set (CMAKE_C_COMPILER   ${KORVANE_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${KORVANE_MINGW_TRIPLE}-windres)
# CMake cannot derive the binutils prefix from the "-posix" compiler names.
set (CMAKE_AR           ${KORVANE_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set (CMAKE_RANLIB       ${KORVANE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set (CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLE})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's JUCE is architecture-independent source plus the host's juceaide,
# so its CMake package lives outside the MinGW root.
set (JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE CMake package")

# The program must run from a bare Windows installation: no MinGW runtime
# DLLs next to it, only the system's own.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
