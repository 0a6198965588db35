#!/usr/bin/env bash
# Builds one libFuzzer target per picture reader with clang (ASan + UBSan),
# apart from the main build, and runs each for SECONDS (default 3) starting
# from its seed files in tests/fuzz/seeds/FORMAT. Findings are left in
# build-fuzz/findings; the exit code is non-zero when there is one.
#   tests/fuzz/run.sh [SECONDS] [FORMAT...]
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${PELZO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-3}
shift || true
formats=("$@")
[ ${#formats[@]} -eq 0 ] && formats=(bmp pcx tga lbm png jpg)

mkdir -p "$out/findings"
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$root")
common=("$root/picture/bytes.cpp" "$root/picture/lbm.cpp" "$root/tests/fuzz/fuzz_target.cpp")

build() {
    local f=$1 decoder sources=() libs=()
    case $f in
        bmp) decoder=decodeBmp; sources=("$root/picture/bmp.cpp") ;;
        pcx) decoder=decodePcx; sources=("$root/picture/pcx.cpp") ;;
        tga) decoder=decodeTga; sources=("$root/picture/tga.cpp") ;;
        lbm) decoder=decodeLbm ;;
        png) decoder=decodePalettePng; sources=("$root/picture/png.cpp")
             read -r -a libs <<<"$(pkg-config --cflags --libs libpng)" ;;
        jpg) decoder=decodeJpeg; sources=("$root/picture/jpg.cpp")
             read -r -a libs <<<"$(pkg-config --cflags --libs libjpeg)" ;;
        *) echo "unknown format $f" >&2; return 1 ;;
    esac
    clang++ "${flags[@]}" -DPELZO_FUZZ_DECODER="$decoder" "${common[@]}" "${sources[@]}" "${libs[@]}" \
        -o "$out/fuzz_$f" >"$out/build_$f.log" 2>&1 || { cat "$out/build_$f.log" >&2; return 1; }
}

status=0
pids=()
for f in "${formats[@]}"; do build "$f" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p" || status=1; done
[ $status -eq 0 ] || exit 1

for f in "${formats[@]}"; do
    corpus=$out/corpus/$f
    mkdir -p "$corpus"
    log=$out/fuzz_$f.log
    # The corpus grows across runs; the committed seeds stay as they are.
    ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$out/findings/$f-" \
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
