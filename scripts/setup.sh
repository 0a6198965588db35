# Shared by scripts/run and scripts/test: installs what is missing, then
# configures and builds. Sourced, not run.

PELZO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PELZO_BUILD=${PELZO_BUILD:-$PELZO_ROOT/build}

# Build and run needs; the test-only ones are added by scripts/test.
PELZO_PACKAGES=(g++ cmake make pkg-config liballegro4-dev libpng-dev libjpeg-dev libcli11-dev libdeflate-dev libtiff-dev libwebp-dev
                nlohmann-json3-dev)
# The peers the benchmarks time pelzo against (ImageMagick, libvips), and /usr/bin/time.
PELZO_BENCH_PACKAGES=(imagemagick libvips-tools time python3-skimage)

pelzo_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || return 1
}

# pelzo_build DIR [cmake options...] [-- TARGET...]: every target without a list.
pelzo_build() {
    local dir=$1; shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && { shift; targets=(--target "$@"); }
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$PELZO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null || return 1
    fi
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}" -- --no-print-directory >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; return 1; }
}

# Sets convert to ImageMagick's: /usr/local/bin/convert may be a wrapper
# around the real one.
pelzo_convert() {
    convert=/usr/bin/convert
    [ -x "$convert" ] || convert=$(command -v convert) || { echo "ImageMagick's convert is missing"; return 1; }
}
