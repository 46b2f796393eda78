# Cross-compiles the program for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# flavour: std::thread and std::mutex need it). The programs it builds run under wine, which
# ctest starts for each Windows test program (CMAKE_CROSSCOMPILING_EMULATOR).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLUND_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLUND_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLUND_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLUND_MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 tree only, never from the build machine's
# /usr/include or /usr/lib; programs (code generators, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLUND_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and the threads library linked in, so that the programs need no DLL of the
# compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VORLUND_WINE NAMES wine wine64)
if(VORLUND_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLUND_WINE})
endif()
