#!/usr/bin/env bash
# The Windows program: cross-builds portico.exe and the unit tests with
# mingw-w64, runs the unit tests under Wine through CTest's emulator, then the
# end-to-end tests of portico.exe under Wine on the pty harness, and makes the
# release archive (build-windows/portico-*-windows-x86_64.zip) and checks its
# files (scripts/check-windows-zip). Installs the
# cross compiler, Wine and groff with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null || need+=(wine wine64)
command -v groff >/dev/null || need+=(groff-base)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# portico-calc.exe: Eigen's headers serve the cross build too.
[ -f /usr/include/eigen3/Eigen/SparseCholesky ] || need+=(libeigen3-dev)
[ -f /usr/include/Spectra/SymGEigsSolver.h ] || need+=(libspectra-dev)
scripts/install-packages "${need[@]}"

jobs=$(nproc)
prefix="$PWD/build-windows/wine-prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPORTICO_WINE_PREFIX="$prefix" >/dev/null
cmake --build build-windows -j "$jobs"

# Wine's first start in a new prefix takes a while: one wineserver of the
# prefix's own serves all the tests and is ended at the end. Wine's services
# are started here, with no output, so that they do not hold the output of
# the first test that would start them open (CTest waits for it to close).
mkdir -p "$prefix"
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot -i </dev/null >/dev/null 2>&1

ctest --test-dir build-windows --output-on-failure

cmake -S . -B build-wine -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPORTICO_WINDOWS_BINARY="$PWD/build-windows/portico.exe" -DPORTICO_WINE_PREFIX="$prefix" >/dev/null
cmake --build build-wine -j "$jobs" --target portico_wine_tests
ctest --test-dir build-wine --output-on-failure -j 4

rm -f build-windows/portico-*-windows-x86_64.zip
(cd build-windows && cpack -G ZIP >/dev/null)
scripts/check-windows-zip build-windows
