#!/usr/bin/env bash
# trvtool analyze over several recordings at once: eight one-hour recordings
# of the box's stream, analysed with -j 1 and with -j 2, each three times.
# Prints the median wall time of each and their ratio, and checks that every
# file's events in the parallel run are those of a run over that file alone.
#
# usage: bench/analyze_parallel.sh [BUILD_DIR] [FILES] [JOBS]
#   BUILD_DIR: where trvtool is (default: build); FILES: recordings (8);
#   JOBS: the parallel run's -j (2). TMPDIR holds the recordings (1 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-8}
jobs=${3:-2}
trvtool="$build/trvtool"
[ -x "$trvtool" ] || { echo "no $trvtool: build first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/analyze-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One hour: the demo's half-minute pass, 120 times over, then the end.
{
  for pass in $(seq 0 119); do
    grep -E '^ *[0-9]' scenarios/demo.scenario | grep -v ' loop$' |
      awk -v offset=$((pass * 30)) '{ $1 = sprintf("%.1f", $1 + offset); print }'
  done
  echo "3600 end"
} > "$work/hour.scenario"
echo "rendering one hour of the demo ..."
"$trvtool" render "$work/hour.scenario" "$work/hour0.wav" 2>/dev/null
inputs=("$work/hour0.wav")
for i in $(seq 1 $((files - 1))); do
  cp "$work/hour0.wav" "$work/hour$i.wav"
  inputs+=("$work/hour$i.wav")
done

# Each file alone, for the comparison.
for i in "${!inputs[@]}"; do
  "$trvtool" analyze "${inputs[$i]}" > "$work/alone$i.txt" 2>/dev/null
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
run() {  # run N: wall seconds of analyze -j N over all files
  local start end
  start=$(date +%s.%N)
  "$trvtool" analyze -j "$1" "${inputs[@]}" > "$work/out-j$1.txt" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}
for n in 1 "$jobs"; do
  : > "$work/times-j$n"
  for round in 1 2 3; do run "$n" >> "$work/times-j$n"; done
done
t1=$(median < "$work/times-j1")
tn=$(median < "$work/times-j$jobs")

# The parallel run's blocks, split back into files, against the runs alone.
same=yes
awk -v dir="$work" '/^==> .* <==$/ { n++; next } /^$/ { next } { print > (dir "/block" (n - 1) ".txt") }' \
  "$work/out-j$jobs.txt"
for i in "${!inputs[@]}"; do
  touch "$work/block$i.txt"
  cmp -s "$work/alone$i.txt" "$work/block$i.txt" || { same=no; echo "file $i: events differ" >&2; }
done

audio=$((files * 3600))
printf 'analyze, %d one-hour recordings (%d events each):\n' "$files" "$(wc -l < "$work/alone0.txt")"
awk -v t1="$t1" -v tn="$tn" -v j="$jobs" -v audio="$audio" 'BEGIN {
  printf "  -j 1: median %.2f s (%.0f times real time)\n", t1, audio / t1
  printf "  -j %d: median %.2f s (%.0f times real time)\n", j, tn, audio / tn
  printf "  speed-up: %.2f\n", t1 / tn
}' 
printf '  every file'"'"'s events identical to a run over it alone: %s\n' "$same"
[ "$same" = yes ]
