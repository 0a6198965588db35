#!/usr/bin/env bash
# Builds the libFuzzer target over the picture readers with clang (ASan +
# UBSan: the PELZO_FUZZ build), apart from the main build, and runs it for
# SECONDS (default 3) on each format of the format table (or those named), starting from the seed
# files in tests/fuzz/seeds/FORMAT. Findings are left in build-fuzz/findings;
# the exit code is non-zero when there is one.
#   tests/fuzz/run.sh [SECONDS] [FORMAT...]
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${PELZO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-3}
shift || true

mkdir -p "$out/findings"
# A clang build of its own: the sanitizers and libFuzzer's coverage over the codecs.
if [ ! -f "$out/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DPELZO_FUZZ=ON >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
fi
cmake --build "$out" --target fuzz_picture -j "$(nproc)" >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }
fuzzer=$out/bin/fuzz_picture

formats=("$@")
[ ${#formats[@]} -eq 0 ] && mapfile -t formats < <(PELZO_FUZZ_FORMAT=list "$fuzzer")
[ ${#formats[@]} -gt 0 ] || { echo "the fuzz target lists no formats" >&2; exit 1; }

status=0
for f in "${formats[@]}"; do
    corpus=$out/corpus/$f
    mkdir -p "$corpus"
    log=$out/fuzz_$f.log
    # The corpus grows across runs; the committed seeds stay as they are.
    PELZO_FUZZ_FORMAT=$f ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$out/findings/$f-" \
        "$corpus" "$root/tests/fuzz/seeds/$f" >"$log" 2>&1
    rc=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    if [ $rc -eq 0 ]; then
        echo "fuzz $f: ${runs:-?} inputs in ${seconds}s, no finding"
    else
        echo "fuzz $f: FINDING (exit $rc), see $log and $out/findings"
        tail -n 30 "$log"
        status=1
    fi
done
exit $status
