#!/usr/bin/env bash
# The plain scipy/ARPACK reference (bench/scipy_reference.py, one element per
# bar) beside portico-calc, for --stability and --modes 6 on the largest
# frames that portico writes (216 floors of 150 bays and 150 of 216), or on
# the DATOS files given:
#
#   scripts/bench-reference.sh [DATOS...]
#   taskset -c 11-14 scripts/bench-reference.sh      (on some cores only)
#
# Each run is timed whole with /usr/bin/time (wall clock and peak memory),
# RUNS times (3 unless set), with the load average before it; the reference
# prints its own stages too. At the end, for each frame and option, the
# median wall times and their ratio reference / portico-calc.
# A benchmark tool: no test and no CI step runs it. Installs python3-scipy
# (Debian's, run with /usr/bin/python3) when it is missing, and builds
# portico and portico-calc in build/ (RelWithDebInfo) when they are not there.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${RUNS:-3}

need=()
/usr/bin/python3 -c 'import scipy.sparse.linalg' 2>/dev/null || need+=(python3-scipy)
[ -x /usr/bin/time ] || need+=(time)
scripts/install-packages "${need[@]}"

if [ ! -x build/portico ] || [ ! -x build/portico-calc ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j4 --target portico portico-calc
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The answers to portico's dialogue for FLOORS floors of BAYS bays: 3 m
# floors, 5 m spans, E 2100000 t/m2, 2 t at each floor, 1.5 t/m on the beams.
frame() {
  local floors=$1 bays=$2 dir="$scratch/${1}x${2}"
  mkdir -p "$dir"
  {
    printf 'GRANDE\n%s\n%s\n1\n2100000\n3\n' "$floors" "$bays"
    for ((k = 1; k < floors; k++)); do echo 0; done
    echo 5
    for ((k = 1; k < bays; k++)); do echo 0; done
    printf '2\n1.5\n'
  } >"$dir/answers"
  (cd "$dir" && "$repo/build/portico" <answers >screen.txt)
  echo "$dir/DATOS"
}

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=("$(frame 216 150)" "$(frame 150 216)")
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }

# One whole-process run: prints "wall peak-MB".
timed() {
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$@" >"$scratch/out" 2>"$scratch/err" || {
    cat "$scratch/err" >&2
    return 1
  }
  awk '{printf "%s %.0f", $1, $2 / 1024}' "$scratch/time"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

summary=()
for datos in "${files[@]}"; do
  echo "== $datos"
  for option in --stability "--modes 6"; do
    # shellcheck disable=SC2086  # the option's words
    {
      # portico-calc's values first, for the reference to print its own beside them.
      build/portico-calc "$datos" $option --json -o "$scratch/calc.json"
      echo "-- reference $option: its stages, and its values beside portico-calc's"
      /usr/bin/python3 bench/scipy_reference.py "$datos" $option --against "$scratch/calc.json" | sed 's/^/   /'
      : >"$scratch/ref" && : >"$scratch/calc"
      for ((r = 1; r <= runs; r++)); do
        before=$(load)
        ref=$(timed /usr/bin/python3 bench/scipy_reference.py "$datos" $option)
        echo "   reference    run $r: ${ref% *} s, ${ref#* } MB (load $before)"
        echo "${ref% *}" >>"$scratch/ref"
        before=$(load)
        calc=$(timed build/portico-calc "$datos" $option)
        echo "   portico-calc run $r: ${calc% *} s, ${calc#* } MB (load $before)"
        echo "${calc% *}" >>"$scratch/calc"
      done
    }
    r=$(median <"$scratch/ref")
    c=$(median <"$scratch/calc")
    summary+=("$(awk -v d="$datos" -v o="$option" -v r="$r" -v c="$c" \
      'BEGIN {printf "%-36s %-12s reference %6.2f s  portico-calc %6.2f s  ratio %5.1f", d, o, r, c, r / c}')")
  done
done
echo "== medians of $runs runs (wall clock, whole process)"
printf '%s\n' "${summary[@]}"
