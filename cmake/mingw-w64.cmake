# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads compilers), run under
# Wine: ctest starts each test program through wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The libraries built by scripts/windows-deps.sh are found in its prefix, beside the compilers' own.
if(DEFINED ENV{KELVORA_WINDOWS_DEPS})
    set(KELVORA_WINDOWS_DEPS $ENV{KELVORA_WINDOWS_DEPS})
else()
    set(KELVORA_WINDOWS_DEPS $ENV{HOME}/.cache/kelvora-windows-deps)
endif()
set(CMAKE_FIND_ROOT_PATH ${KELVORA_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
