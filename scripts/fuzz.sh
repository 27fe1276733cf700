#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz, runs each
# once over its seeds and kept crash inputs (fuzz/corpus/<target>/ and
# fuzz/regressions/<target>/), then fuzzes each for FUZZ_SECONDS (default 30)
# on a copy of its seeds in build-fuzz/fuzz-runs/<target>/. Targets run
# FUZZ_JOBS at a time (default: the number of processors). Prints the
# executions done per target and fails when any target fails.
#
#   scripts/fuzz.sh [TARGET...]     (names as in fuzz/, e.g. caller_id)
#
# A crash leaves its input in build-fuzz/fuzz-runs/<target>/; once the bug is
# fixed, copy it into fuzz/regressions/<target>/ so every later run checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-fuzz
seconds="${FUZZ_SECONDS:-30}"
jobs="${FUZZ_JOBS:-$(nproc)}"
cxx="${FUZZ_CXX:-clang++-14}"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("$name")
  done
fi

echo "fuzz: building ${targets[*]} with $cxx"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DTRV_FUZZ=ON -DTRV_BENCH=OFF \
  -DTRV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

# Sanitizer findings end the run with a report; leaks count as findings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

runs="$root/$build/fuzz-runs"
mkdir -p "$runs"

# Runs one target: first over its seeds and kept inputs, then fuzzing. Leaves
# its log in $runs/<target>.log and its status in $runs/<target>.status.
run_target() {
  local name=$1 program="$root/$build/fuzz/fuzz_$1" work="$runs/$1"
  local log="$runs/$1.log"
  rm -rf "$work" && mkdir -p "$work/corpus"
  : >"$log"
  local inputs=()
  local dir
  for dir in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$dir" ] || continue
    while IFS= read -r -d '' file; do inputs+=("$file"); done < <(find "$dir" -type f -print0 | sort -z)
  done
  if [ "${#inputs[@]}" -gt 0 ]; then
    if ! (cd "$work" && "$program" "${inputs[@]/#/$root/}") >>"$log" 2>&1; then
      echo "regression" >"$runs/$name.status"
      return
    fi
  fi
  if [ -d "fuzz/corpus/$name" ]; then cp "fuzz/corpus/$name"/* "$work/corpus/"; fi
  if ! (cd "$work" && "$program" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
          -artifact_prefix="$work/" corpus) >>"$log" 2>&1; then
    echo "crash" >"$runs/$name.status"
    return
  fi
  echo "ok" >"$runs/$name.status"
}

running=0
for name in "${targets[@]}"; do
  rm -f "$runs/$name.status"
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
printf '%-14s %-10s %12s %8s\n' target result executions corpus
for name in "${targets[@]}"; do
  status=$(cat "$runs/$name.status" 2>/dev/null || echo "no result")
  log="$runs/$name.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus=$(find "$runs/$name/corpus" -type f 2>/dev/null | wc -l)
  printf '%-14s %-10s %12s %8s\n' "$name" "$status" "${executions:-?}" "$corpus"
  if [ "$status" != "ok" ]; then
    failed=1
    echo "---- $name: $status; end of $log:"
    tail -n 40 "$log"
    find "$runs/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) -printf '  kept input: %p\n'
    echo "----"
  fi
done
exit "$failed"
