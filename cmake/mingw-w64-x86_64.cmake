# Cross-compiling portico.exe for 64-bit Windows with mingw-w64 (Debian's
# g++-mingw-w64-x86-64-posix): the posix thread model, so that std::thread and
# the chrono clocks work, and a static runtime, so that no DLL has to stand
# beside the program. The tests run under Wine through CTest's emulator.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# PORTICO_WINE_PREFIX (default: wine-prefix in the build folder) is the Wine
# prefix the tests run in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PORTICO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PORTICO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORTICO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PORTICO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PORTICO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Every test program runs under Wine with a console of its own: scripts/wine-run
# gives it a pseudo-terminal as its input, so that Wine's console exists, and
# passes its standard output and error through.
if(NOT PORTICO_WINE_PREFIX)
  set(PORTICO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run;--prefix;${PORTICO_WINE_PREFIX})
