#!/usr/bin/env bash
# The web page: builds it with emscripten into build-web/site (npm ci brings
# xterm.js and puppeteer-core from web/package-lock.json), builds the native
# programs it is compared with, serves the site on 127.0.0.1 and runs the
# browser tests in headless Chromium. Installs emscripten, Chromium, Node.js
# and npm with apt-get when they are missing. No browser is downloaded.
#
#   scripts/web-test.sh               the browser tests
#   scripts/web-test.sh --benchmark   the page's figures instead: sizes, time
#                                     to the first prompt, key echo
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v emcc >/dev/null || need+=(emscripten)
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
# portico-calc's analysis, which the page has too.
[ -f /usr/include/eigen3/Eigen/SparseCholesky ] || need+=(libeigen3-dev)
[ -f /usr/include/Spectra/SymGEigsSolver.h ] || need+=(libspectra-dev)
scripts/install-packages "${need[@]}"

jobs=$(nproc)
# (The build itself shows emcc's node where Debian's JavaScript modules are.)
# Its first link builds the system libraries into its cache; one that this
# user may not write to is replaced by one of the user's own.
cache=$(em-config CACHE 2>/dev/null || true)
if [ -z "$cache" ] || ! [ -w "$cache" ]; then
  export EM_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/portico-emscripten"
fi

emcmake cmake -S . -B build-web >/dev/null
cmake --build build-web -j "$jobs"

# The native programs and the native screen, to compare with.
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs" --target portico portico-svg portico-calc portico_native_session

out="$PWD/build-web/web-test"
rm -rf "$out"
mkdir -p "$out"
node web/tests/serve.mjs build-web/site >"$out/port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$out/port" ] && break
  sleep 0.1
done
port=$(head -n 1 "$out/port")

export PORTICO_SITE_URL="http://127.0.0.1:$port/" PORTICO_SITE_DIR="$PWD/build-web/site"
if [ "${1:-}" = --benchmark ]; then
  node web/tests/benchmark.mjs
  exit
fi

PORTICO_NATIVE="$PWD/build/portico" \
PORTICO_NATIVE_SVG="$PWD/build/portico-svg" \
PORTICO_NATIVE_SESSION="$PWD/build/tests/portico_native_session" \
PORTICO_NATIVE_CALC="$PWD/build/portico-calc" \
PORTICO_WEB_OUT="$out" \
  node --test web/tests/browser.test.mjs
