#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang into ${FUZZ_BUILD_DIR:-build-fuzz}
# and runs each for SECONDS (default 60), ${JOBS:-4} at a time. SECONDS=0 only
# runs every target over its seeds (what CI does). Inputs a run finds are kept
# in ${FUZZ_BUILD_DIR}/corpus/<name>; crashes land in ${FUZZ_BUILD_DIR}/crashes/<name>.
# Further arguments name the targets to run (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/install_deps.sh
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${JOBS:-4}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DHAL_FUZZ=ON -DHAL_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
echo "Building the fuzz targets in $build_dir (log: $build_dir/build.log)"
cmake --build "$build_dir" -j "$jobs" --target fuzzers >"$build_dir/build.log" 2>&1 ||
  { grep -B5 -A20 -m5 'error' "$build_dir/build.log" | head -n 120; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_one NAME BINARY SEEDS [DICT]: prints one line, full output on failure.
run_one() {
  local name=$1 binary=$2 seeds=$3 dict=${4:-}
  local log="$build_dir/logs/$name.log"
  local args=(-timeout=10 -rss_limit_mb=2048)
  [ -n "$dict" ] && args+=(-dict="$dict")
  if [ "$seconds" = 0 ]; then
    "$binary" "${args[@]}" "$seeds"/* >"$log" 2>&1 || { echo "FAIL $name (seeds)"; tail -n 60 "$log"; return 1; }
    echo "ok   $name: $(ls "$seeds" | wc -l) seeds"
  else
    local corpus="$build_dir/corpus/$name" crashes="$build_dir/crashes/$name"
    mkdir -p "$corpus" "$crashes"
    # Fork mode: targets whose code stops the process by design go on.
    "$binary" "${args[@]}" -fork=1 -max_total_time="$seconds" -artifact_prefix="$crashes/" \
      -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1 ||
      { echo "FAIL $name: see $log and $crashes"; tail -n 60 "$log"; return 1; }
    echo "ok   $name: $(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#') runs, corpus $(ls "$corpus" | wc -l)"
  fi
}

mkdir -p "$build_dir/logs"
pids=()
names=()
failed=0
while read -r name binary seeds dict; do
  [ -z "$name" ] && continue
  if [ $# -gt 0 ] && [[ ! " $* " == *" $name "* ]]; then continue; fi
  run_one "$name" "$binary" "$seeds" "$dict" &
  pids+=($!)
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
done <"$build_dir/fuzzers.list"
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults (see above)"
  exit 1
fi
echo "${#names[@]} fuzz targets passed"
