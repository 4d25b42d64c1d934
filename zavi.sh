#!/usr/bin/env bash
# The one entry point for building and testing ZAVI.
#
#   ./zavi.sh test [preset]    install what is missing, build, run the tests (default: release)
#   ./zavi.sh build <preset>   install what is missing and build only
#   ./zavi.sh setup [preset]   install what the preset needs, build nothing
#   ./zavi.sh install [prefix] build the release preset and install its headers, library, CMake
#                              package and pkg-config file into prefix (default /usr/local)
#   ./zavi.sh bench [filter [flag...]]
#                              build the release preset and run every benchmark (Google Benchmark
#                              filter optional, further Google Benchmark flags after it)
#   ./zavi.sh figures [--no-build | median]
#                              build the release preset and print the README's speed table, each
#                              figure a ratio measured in one run, kept in build/release/figures/;
#                              --no-build runs the programs as built; median prints the median of
#                              the kept runs
#   ./zavi.sh play [FILE] [--out OUT.wav] [--seconds N] [--dls BANK]
#                              build the release preset and play FILE with examples/play.c; without
#                              FILE, a two-second tone that sox makes in build/release/
#   ./zavi.sh tidy [fast]      build the release preset and run clang-tidy over every source; fails
#                              on any finding; fast (CI) leaves the clang-analyzer checks to the
#                              library's sources
#   ./zavi.sh format-check     fail when clang-format would change any C or C++ file
#
# Presets: release asan tsan fuzz linux-arm64 windows-x64 windows-arm64. Everything lands in
# build/<preset>/. Cross-built toolchain pieces are cached in $ZAVI_CACHE (default
# ~/.cache/zavi), outside the source tree.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/zavi_setup.sh
# Worktrees and CI clones share compiled objects: ccache keys on paths below the tree.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

usage() { sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }

command=${1:-}
preset=${2:-release}
case "$command" in bench|figures|play|install|tidy|format-check) preset=release ;; esac
case "$preset" in
    release|asan|tsan|fuzz|linux-arm64|windows-x64|windows-arm64) ;;
    *) echo "unknown preset: $preset" >&2; usage ;;
esac

jobs=$(nproc)
# shellcheck disable=SC2046
configure() { cmake --preset "$preset" $(zavi_configure_args "$preset") >/dev/null; }
build() { configure && cmake --build --preset "$preset" -j "$jobs"; }

case "$command" in
    setup) zavi_setup "$preset" ;;
    build) zavi_setup "$preset"; build ;;
    test)
        zavi_setup "$preset"
        build
        zavi_run_tests "$preset"
        ;;
    install)
        prefix=${2:-/usr/local}
        zavi_setup release
        build
        # A prefix that the user may not write, such as /usr/local, is written through sudo; the
        # list of the installed files in the build folder stays the user's.
        if mkdir -p "$prefix" 2>/dev/null && [ -w "$prefix" ]; then
            cmake --install build/release --prefix "$prefix"
        else
            zavi_sudo cmake --install build/release --prefix "$prefix"
            zavi_sudo chown "$(id -u):$(id -g)" build/release/install_manifest.txt
        fi
        # A system prefix's library folder is on the loader's path once its cache knows the library.
        case "$prefix" in /usr | /usr/local) zavi_sudo ldconfig ;; esac
        ;;
    bench)
        zavi_setup release
        build
        for program in build/release/zavi_bench_*; do
            [ -x "$program" ] || continue
            echo "=== $(basename "$program")"
            "$program" ${2:+--benchmark_filter="$2"} "${@:3}"
        done
        ;;
    figures)
        case "${2:-}" in
            median) exec python3 scripts/zavi_figures.py median build/release ;;
            --no-build) ;;
            "") zavi_setup release; build ;;
            *) usage ;;
        esac
        exec python3 scripts/zavi_figures.py run build/release
        ;;
    play)
        zavi_setup release
        build
        shift
        if [ $# -eq 0 ] || [ "${1#--}" != "$1" ]; then
            tone=build/release/zavi_tone.wav
            [ -f "$tone" ] || sox -n -r 44100 -b 16 -c 2 "$tone" synth 2 sine 440 fade 0.05 2 0.05
            set -- "$tone" "$@"
        fi
        exec build/release/zavi_play "$@"
        ;;
    tidy)
        zavi_setup release
        build
        zavi_tidy "${2:-full}"
        ;;
    format-check) zavi_format_check ;;
    *) usage ;;
esac
