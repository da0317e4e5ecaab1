#!/usr/bin/env bash
# The Debian package: builds it from a Release build of its own (build-deb,
# with Debian's hardening flags), checks its name, its fields and its file
# list, unpacks it into a scratch folder and runs the programs from there (the
# worked example piped in gives the DATOS of tests/data, which portico-svg
# draws and portico-calc analyses), and lets lintian look
# at it: an error fails the run. Installs dpkg-dev (dpkg-shlibdeps, for the
# computed dependencies), file and lintian with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

need=()
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v lintian >/dev/null || need+=(lintian)
command -v readelf >/dev/null || need+=(binutils)
scripts/install-packages "${need[@]}"

fail() {
  echo "deb-test: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(portico VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch=$(dpkg --print-architecture)
deb="build-deb/portico_${version}_${arch}.deb"

# A folder of its own, emptied first, so that the package never takes a file
# that an earlier build left behind.
rm -rf build-deb
# GCC 12 sees an overlap that cannot happen in libstdc++'s own string
# concatenation at -O2 with fortified functions (-Wrestrict): kept quiet here.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS) -Wno-restrict" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build build-deb -j "$(nproc)" >/dev/null
(cd build-deb && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack made no $deb: $(ls build-deb/*.deb 2>/dev/null)"

# The control fields.
for field in Package:portico "Version:$version" "Architecture:$arch" Section:science \
             Priority:optional; do
  value=$(dpkg-deb --field "$deb" "${field%%:*}")
  [ "$value" = "${field#*:}" ] || fail "field ${field%%:*} is '$value', not '${field#*:}'"
done
for field in Maintainer Depends Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "no $field field"
done
dpkg-deb --field "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends does not name libc6"

# The file list: the programs, their manual pages, the copyright and the
# changelog, every one owned by root; nothing outside /usr.
programs=(portico portico-svg)
[ -x build-deb/portico-calc ] && programs+=(portico-calc)
expected=(./usr/share/doc/portico/copyright ./usr/share/doc/portico/changelog.gz)
for p in "${programs[@]}"; do
  expected+=("./usr/bin/$p")
  [ -f "doc/$p.1" ] && expected+=("./usr/share/man/man1/$p.1.gz")
done
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sort)
[ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "the files are not the expected ones:"$'\n'"$files"
awk '$2 != "root/root" {bad = 1} END {exit bad}' <<<"$contents" || fail "a file not owned by root"
awk '$6 !~ /^\.\/usr\// && $6 != "./" {bad = 1} END {exit bad}' <<<"$contents" ||
  fail "a file outside /usr"

# Unpacked, the programs run from the scratch folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
for p in "${programs[@]}"; do
  [ "$("$bin/$p" --version)" = "$p $version" ] || fail "$p --version: $("$bin/$p" --version)"
  if readelf -S "$bin/$p" | grep -Eq '\.(symtab|debug_)'; then fail "$p is not stripped"; fi
done
for page in "$scratch"/root/usr/share/man/man1/*.gz "$scratch/root/usr/share/doc/portico/changelog.gz"; do
  gzip -t "$page" || fail "$page is no gzip file"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$scratch/root/usr/share/doc/portico/copyright" || fail "the copyright file is not machine-readable"

mkdir "$scratch/run"
(cd "$scratch/run" && "$bin/portico" < "$repo/tests/data/worked-example.answers" > transcript.txt) ||
  fail "portico on the worked example: exit status $?"
cmp "$scratch/run/DATOS" tests/data/worked-example.DATOS || fail "the worked example's DATOS differs"
(cd "$scratch/run" && "$bin/portico-svg" -o frame.svg) || fail "portico-svg on the worked example"
grep -q '</svg>' "$scratch/run/frame.svg" || fail "portico-svg made no picture"
if [[ " ${programs[*]} " == *" portico-calc "* ]]; then
  # The analysis, with the libraries that the package's dependencies name.
  (cd "$scratch/run" && "$bin/portico-calc" -o report.txt) || fail "portico-calc on the worked example"
  grep -q 'PORTICO DE PRUEBA' "$scratch/run/report.txt" || fail "portico-calc made no report"
fi

# lintian: errors fail; warnings and notes are shown.
report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -q '^E:' <<<"$report"; then fail "lintian reports errors"; fi
echo "deb-test: $deb checked"
