#!/usr/bin/env bash
# Builds portico and runs every test twice: in a plain build and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzz targets, the
# Windows pass and the Debian package. Installs the Debian packages
# that the build and the tests need when they are missing (as root, with apt-get).
set -euo pipefail
cd "$(dirname "$0")"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v groff >/dev/null || need+=(groff-base)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
# portico-svg's tests: an XML parser, a PNG decoder and an SVG renderer.
[ -f /usr/include/libxml2/libxml/parser.h ] || need+=(libxml2-dev)
[ -f /usr/include/png.h ] || need+=(libpng-dev)
command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
# portico-calc: Eigen, and CHOLMOD with a BLAS that is fast on one thread.
[ -f /usr/include/eigen3/Eigen/SparseCholesky ] || need+=(libeigen3-dev)
[ -f /usr/include/Spectra/SymGEigsSolver.h ] || need+=(libspectra-dev)
[ -f /usr/include/suitesparse/cholmod.h ] || need+=(libsuitesparse-dev)
dpkg -s libopenblas0-serial >/dev/null 2>&1 || need+=(libopenblas0-serial)
scripts/install-packages "${need[@]}"

# Each build is configured with the tests on, whatever an earlier configure of
# the same folder left in its cache (the quick start builds without them), and
# ctest fails when it finds no test at all.
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DPORTICO_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DPORTICO_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
if command -v clang++ >/dev/null || command -v clang++-14 >/dev/null; then scripts/fuzz.sh; else echo "test.sh: clang++ not found, the fuzz targets are not run" >&2; fi
scripts/windows-test.sh
scripts/deb-test.sh
# The web page in a real browser, against the native program built above.
scripts/web-test.sh
