#!/usr/bin/env bash
# Compile speed and memory of Vantri beside the floor, a process that only
# reads the source and writes one record. Builds Vantri (release) in
# build-bench, generates programs of 1,000 and 3,000 lines and the largest
# whose code still fits, and prints to standard output one markdown table of
# wall time, instructions, instructions per line and peak memory, then the
# table of targets. Every run echoes the source (the default) into a file.
#
#   bench/run.sh [--seed S] [--runs N]
#
# Exit status 0 when every target is met, 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seed=1
runs=30
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--seed S] [--runs N]" >&2; exit 2 ;;
  esac
done

# The tools, installed when absent; hyperfine is optional.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
command -v valgrind >/dev/null || need+=(valgrind)
command -v strace >/dev/null || need+=(strace)
[[ -x /usr/bin/time ]] || need+=(time)
command -v hyperfine >/dev/null || need+=(hyperfine)
if [[ ${#need[@]} -gt 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2 || true
  apt-get install -y -q "${need[@]}" >&2 || apt-get install -y -q "${need[@]/hyperfine/}" >&2
fi

build=$root/build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -o "$build/floor" bench/floor.cpp
vantri=$build/src/vantri
floor=$build/floor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp INTERP.DIC "$work/"
cd "$work"
: > empty.adb
python3 "$root/bench/gen.py" --seed "$seed" --lines 1000 -o p1000.adb
python3 "$root/bench/gen.py" --seed "$seed" --lines 3000 -o p3000.adb
python3 "$root/bench/gen.py" --seed "$seed" --max --compiler "$vantri" -o pmax.adb 2>/dev/null
cases=(empty p1000 p3000 pmax)

# Median wall time in milliseconds of a command run with its output in a file.
wall_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -i --warmup 3 --runs "$runs" --output="$work/console.txt" \
      --export-json "$work/h.json" -- "$*" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/h.json"
  else
    local times=() start end
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s%N)
      "$@" >console.txt 2>&1 || true
      end=$(date +%s%N)
      times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f\n", t[int((NR + 1) / 2)] / 1e6 }'
  fi
}

# Instructions of one run, as callgrind counts them.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >console.txt 2>/dev/null || true
  awk '/^summary:/ { print $2 }' "$work/cg.out"
}

# Peak resident memory in kB, the median of five runs: one run's figure
# moves by a few hundred kB with where the system maps the process.
peak_kb() {
  for ((i = 0; i < 5; i++)); do
    /usr/bin/time -v -o "$work/time.txt" "$@" >console.txt 2>/dev/null || true
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt"
  done | sort -n | sed -n 3p
}

# Heap allocations of one run, as memcheck counts them.
allocations() {
  valgrind --tool=memcheck "$@" 2>&1 >console.txt | awk '/total heap usage/ { gsub(/,/, "", $5); print $5 }'
}

declare -A lines bytes vt ft vi fi vm fm
for c in "${cases[@]}"; do
  lines[$c]=$(wc -l <"$c.adb")
  "$vantri" "$c.adb" "$c.obj" >console.txt 2>&1 || true
  bytes[$c]=$(awk '/ bytes\./ { print $3 }' console.txt | tr -d '\r')
  vt[$c]=$(wall_ms "$vantri" "$c.adb" "$c.obj")
  ft[$c]=$(wall_ms "$floor" "$c.adb" "$c.rec")
  vi[$c]=$(instructions "$vantri" "$c.adb" "$c.obj")
  fi[$c]=$(instructions "$floor" "$c.adb" "$c.rec")
  vm[$c]=$(peak_kb "$vantri" "$c.adb" "$c.obj")
  fm[$c]=$(peak_kb "$floor" "$c.adb" "$c.rec")
done

# Instructions per line beyond the start-up, which the empty source measures.
per_line() { awk -v t="$1" -v e="$2" -v n="$3" 'BEGIN { if (n > 0) printf "%.0f", (t - e) / n; else printf "-" }'; }

name_of() { case "$1" in empty) echo "empty source" ;; p1000) echo "1,000 lines" ;; p3000) echo "3,000 lines" ;; pmax) echo "largest" ;; esac; }
echo "## Compile speed and memory (seed $seed, median of $runs runs)"
echo
echo "| Source | Lines | Code bytes | Vantri ms | Floor ms | Vantri instructions | Floor instructions | Vantri instr./line | Floor instr./line | Vantri peak kB | Floor peak kB |"
echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
for c in "${cases[@]}"; do
  n=${lines[$c]}
  echo "| $(name_of "$c") | $n | ${bytes[$c]:--} | ${vt[$c]} | ${ft[$c]} | ${vi[$c]} | ${fi[$c]} |" \
    "$(per_line "${vi[$c]}" "${vi[empty]}" "$n") | $(per_line "${fi[$c]}" "${fi[empty]}" "$n") | ${vm[$c]} | ${fm[$c]} |"
done
echo
echo "Instructions per line leave out the start-up (the empty source's count); the"
echo "empty source stops with error 12, after the whole start-up."

# ---- the targets, on the largest program
misses=0
# One row of the targets table; $4 is 1 when the target is met.
row() {
  local result=met
  if [[ $4 != 1 ]]; then
    result=MISSED
    misses=$((misses + 1))
  fi
  echo "| $1 | $2 | $3 | $result |"
}

lmax=${lines[pmax]}
ipl_max=$(per_line "${vi[pmax]}" "${vi[empty]}" "$lmax")
ipl_1000=$(per_line "${vi[p1000]}" "${vi[empty]}" "${lines[p1000]}")
drift=$(awk -v a="$ipl_max" -v b="$ipl_1000" 'BEGIN { d = (a - b) / b * 100; printf "%+.1f", d }')

# The lines for editors cost nothing until an error is reported: the largest
# program compiles without one, against the start-up without the option;
# the empty source's error 12 is reported in both forms.
gnu_empty=$(instructions "$vantri" --diagnostics=gnu empty.adb empty.obj)
gnu_max=$(instructions "$vantri" --diagnostics=gnu pmax.adb pmax.obj)
ipl_gnu=$(per_line "$gnu_max" "${vi[empty]}" "$lmax")

a1000=$(allocations "$vantri" p1000.adb p1000.obj)
amax=$(allocations "$vantri" pmax.adb pmax.obj)

# -y names each descriptor's file: the line map beside the object is written
# with plain writes of its own to a temporary renamed onto pmax.obj.map, and
# counted apart.
strace -f -y -o "$work/strace.txt" -e trace=write,pwrite64,pread64,rename,renameat,renameat2 \
  "$vantri" pmax.adb pmax.obj >console.txt
console_bytes=$(wc -c <console.txt)
console_writes=$(grep -c '^[0-9]* *write(1[<,]' "$work/strace.txt" || true)
map_temporary=$(sed -nE 's|.*rename[a-z0-9]*\(.*"([^"]*/)?([^"/]+)",.*"pmax\.obj\.map"\).*|\2|p' "$work/strace.txt" | head -n 1)
map_writes=0
if [[ -n $map_temporary ]]; then
  map_writes=$(grep -cF "/$map_temporary>" "$work/strace.txt" || true)
fi
record_writes=$(grep -c 'pwrite64(' "$work/strace.txt" || true)
record_reads=$(grep -c 'pread64(' "$work/strace.txt" || true)
odd_writes=$(grep 'pwrite64(' "$work/strace.txt" | awk -F', ' '{ split($NF, e, ")"); off = e[1] + 0; if ($(NF - 1) != 128 || off % 128 != 0) n++ } END { print n + 0 }')
records=$(($(stat -c %s pmax.obj) / 128))
other_writes=$(grep -c '^[0-9]* *write(' "$work/strace.txt" || true)
other_writes=$((other_writes - console_writes - map_writes))

echo
echo "## Targets (largest program: $lmax lines, ${bytes[pmax]} code bytes; echo on, console to a file)"
echo
echo "| Target | Measured | Limit | Result |"
echo "|---|---|---|---|"
row "instructions per source line, 1,000 lines" "$ipl_1000" "at most 1,000" "$(awk -v v="$ipl_1000" 'BEGIN { print (v <= 1000) }')"
row "instructions per source line, largest" "$ipl_max" "at most 1,000" "$(awk -v v="$ipl_max" 'BEGIN { print (v <= 1000) }')"
row "the same with --diagnostics=gnu" "$ipl_gnu (start-up $gnu_empty)" "at most 1,000 (350,000)" "$(awk -v v="$ipl_gnu" -v e="$gnu_empty" 'BEGIN { print (v <= 1000 && e <= 350000) }')"
row "start-up (empty source)" "${vi[empty]} instructions" "at most 350,000" "$(awk -v v="${vi[empty]}" 'BEGIN { print (v <= 350000) }')"
row "peak memory" "${vm[pmax]} kB" "at most 2,560 kB" "$(awk -v v="${vm[pmax]}" 'BEGIN { print (v <= 2560) }')"
row "no allocation while compiling" "$a1000 allocations at 1,000 lines, $amax at $lmax" "the same count" "$([[ $a1000 == "$amax" ]] && echo 1 || echo 0)"
# The generated programs mix their statements a little differently at each
# length (the largest has more case statements, character literals and
# parameters a line), which moves the cost per line by a percent or two.
row "cost per line not growing with the size" "$ipl_1000 per line at 1,000 lines, $ipl_max at $lmax ($drift %)" "at most +2 %" "$(awk -v d="$drift" 'BEGIN { print (d <= 2) }')"
row "console buffered" "$console_writes writes for $console_bytes bytes" "one per 4 KB or fewer" "$(awk -v w="$console_writes" -v b="$console_bytes" 'BEGIN { print (w <= int(b / 4096) + 2) }')"
row "object in 128-byte records" "$record_writes record writes (zero fills too), $record_reads reads, $records records; $odd_writes other writes, $other_writes to other files ($map_writes more to the line map)" "whole records at record offsets, at most one per record, zero fill and read, plus the flush" "$([[ $odd_writes == 0 && $other_writes == 0 && $record_writes -le $((2 * records + record_reads + 5)) ]] && echo 1 || echo 0)"
exit $((misses > 0))
