# Cross-building for 64-bit Windows on Debian with mingw-w64's POSIX-threads compilers
# (packages g++-mingw-w64-x86-64-posix), which give std::thread without a DLL of their own when
# linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UPGRADE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${UPGRADE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UPGRADE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${UPGRADE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${UPGRADE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: the C++ runtime, libgcc and winpthread are linked in, so that a program
# needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
