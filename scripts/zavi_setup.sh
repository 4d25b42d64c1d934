# shellcheck shell=bash
# Sourced by zavi.sh: installs what a preset needs on Debian, prepares the cross-built pieces
# that Debian does not ship, and runs a preset's tests.

ZAVI_CACHE=${ZAVI_CACHE:-$HOME/.cache/zavi}
export ZAVI_CACHE

zavi_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are missing, in one apt-get call.
zavi_install() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    zavi_sudo apt-get update -qq
    # sudo resets the environment: the front end is set inside it, so that no package asks questions.
    zavi_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Tools that the tests use to make and read their fixtures, the reference decoders that the tests
# compare against, what the benchmarks link beside the library, and real MIDI songs to play.
ZAVI_FIXTURE_PACKAGES=(sox ffmpeg flac vorbis-tools lame twolame mpg123
    libflac-dev libogg-dev libvorbis-dev libmpg123-dev libopenal-dev libbenchmark-dev libopenmpt-dev
    openttd-openmsx)

# The packages each preset needs beyond the native compiler. The net stream tests run a scripted
# server (Python) on every preset that runs tests, and the real servers where the tests run natively.
zavi_packages() {
    case "$1" in
        release|asan|tsan) echo python3 nginx-light icecast2 tinyproxy-bin pkg-config ;;
        fuzz) echo clang libclang-rt-14-dev ;;
        # The cross targets build libFLAC, libogg and libvorbis from Debian's sources.
        linux-arm64) echo g++-aarch64-linux-gnu qemu-user dpkg-dev xz-utils python3 ;;
        windows-x64) echo g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev xz-utils python3 ;;
        # The Arm64 sysroot is built from Debian's MinGW-w64 sources; the x64 MinGW supplies the
        # header-only parts of the C++ standard library.
        windows-arm64) echo clang-22 lld-22 llvm-22 libclang-rt-22-dev-win mingw-w64-common \
            g++-mingw-w64-x86-64-posix dpkg-dev make bzip2 xz-utils ;;
    esac
}

zavi_setup() {
    local preset=$1
    # shellcheck disable=SC2046
    zavi_install cmake ninja-build g++ ccache googletest "${ZAVI_FIXTURE_PACKAGES[@]}" $(zavi_packages "$preset")
    case "$preset" in
        windows-x64) zavi_wine_prefix ;;
        windows-arm64) zavi_arm64_sysroot ;;
    esac
    zavi_codec_libraries "$preset"
}

# Extra arguments for the first configure of a preset.
zavi_configure_args() {
    case "$1" in
        windows-arm64) echo "-DZAVI_WINDOWS_ARM64_SYSROOT=$(zavi_arm64_sysroot_dir)" ;;
    esac
    zavi_cross_preset "$1" && echo "-DZAVI_CODEC_LIBRARIES_DIR=$(zavi_codec_libraries_dir "$1")"
    return 0
}

zavi_run_tests() {
    local preset=$1
    mkdir -p "build/$preset/testwork"
    case "$preset" in
        windows-arm64) zavi_inspect_arm64_dll "build/$preset/zavi.dll"; return ;;
    esac
    if ctest --preset "$preset" -N -L pulse 2>/dev/null | grep -Eq '^ +Test +#'; then
        zavi_pulse_start "build/$preset/pulse"
    fi
    local run=()
    # ThreadSanitizer's fixed memory layout clashes with the wide address randomisation of some
    # kernels; its programs run without it.
    [ "$preset" = tsan ] && run=(setarch "$(uname -m)" -R)
    "${run[@]}" ctest --preset "$preset" -j "$(nproc)"
}

# Several worktrees may prepare the same cache piece at once: the first builds it while the
# others wait, then find it made.
zavi_locked() {
    local name=$1
    shift
    mkdir -p "$ZAVI_CACHE"
    (flock 9 && "$@") 9>"$ZAVI_CACHE/$name.lock"
}

# --- Wine --------------------------------------------------------------------------------------

# One private Wine prefix for every run, made once; scripts/zavi_wine runs the tests in it.
ZAVI_WINEPREFIX=${ZAVI_WINEPREFIX:-$ZAVI_CACHE/wine64}
export ZAVI_WINEPREFIX

zavi_wine_prefix() { zavi_locked wine64 zavi_wine_prefix_make; }

zavi_wine_prefix_make() {
    local version
    version=$(dpkg-query -W -f='${Version}' wine64)
    [ "$(cat "$ZAVI_WINEPREFIX/.zavi-wine" 2>/dev/null)" = "$version" ] && return 0
    echo "preparing the Wine prefix in $ZAVI_WINEPREFIX"
    mkdir -p "$ZAVI_WINEPREFIX"
    WINEPREFIX=$ZAVI_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot -i \
        >"$ZAVI_WINEPREFIX/wineboot.log" 2>&1
    WINEPREFIX=$ZAVI_WINEPREFIX /usr/lib/wine/wineserver -w
    echo "$version" >"$ZAVI_WINEPREFIX/.zavi-wine"
}

# Starts a private PulseAudio server with one float sink "out" for tests that play through the
# Windows audio layer under Wine, and stops it when the calling script ends. Tests that need it
# carry the CTest label "pulse".
zavi_pulse_start() {
    local dir
    dir=$(realpath -m "$1")
    zavi_install pulseaudio pulseaudio-utils
    mkdir -p "$dir/runtime"
    chmod 700 "$dir/runtime"
    XDG_RUNTIME_DIR=$dir/runtime pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        -L "module-native-protocol-unix socket=$dir/pa.sock auth-anonymous=1" \
        -L "module-null-sink sink_name=out rate=48000 format=float32le" >"$dir/pulseaudio.log" 2>&1 &
    ZAVI_PULSE_PID=$!
    trap 'kill "$ZAVI_PULSE_PID" 2>/dev/null || true' EXIT
    export PULSE_SERVER=unix:$dir/pa.sock
    local _
    for _ in $(seq 50); do
        [ -S "$dir/pa.sock" ] && return 0
        sleep 0.1
    done
    echo "pulseaudio did not start: see $dir/pulseaudio.log" >&2
    return 1
}

# --- Windows on Arm64 ----------------------------------------------------------------------------

# The sysroot's recipe is the text of the functions that build it, the MinGW-w64 version and the
# compiler version: a change to any of them builds a new sysroot beside the old one.
zavi_arm64_sysroot_dir() {
    local key
    key=$( (declare -f zavi_arm64_sysroot_build zavi_apt_source; dpkg-query -W -f='${Version}' mingw-w64-common clang-22) |
        sha256sum | cut -c1-16)
    echo "$ZAVI_CACHE/windows-arm64/sysroot-$key"
}

zavi_arm64_sysroot() { zavi_locked windows-arm64 zavi_arm64_sysroot_make; }

zavi_arm64_sysroot_make() {
    local sysroot
    sysroot=$(zavi_arm64_sysroot_dir)
    [ -f "$sysroot/.complete" ] && return 0
    echo "building the Windows Arm64 sysroot in $sysroot"
    local work
    mkdir -p "$ZAVI_CACHE/windows-arm64"
    work=$(mktemp -d "$ZAVI_CACHE/windows-arm64/work.XXXXXX")
    rm -rf "$sysroot"
    if (zavi_arm64_sysroot_build "$work" "$sysroot" >"$work.log" 2>&1); then
        touch "$sysroot/.complete"
        rm -rf "$work" "$work.log"
    else
        echo "sysroot build failed: see $work.log" >&2
        tail -20 "$work.log" >&2
        return 1
    fi
}

# The deb-src entries are derived from the machine's own Debian sources, so that no mirror is
# named here, and are kept in a private list that leaves the system's apt state untouched.
zavi_deb_src_list() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && sed -n "s/^deb \(.* ${codename}[-a-z]* .*\)$/deb-src \1/p" "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # One stanza a paragraph; keep those of this release, as source entries.
        awk -v codename="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
            $0 ~ "Suites:[^\n]*" codename {
                gsub(/Types:[^\n]*/, "Types: deb-src"); gsub(/\n#[^\n]*/, ""); print }' "$file"
    done
}

# Fetches and unpacks Debian's source of a package (NAME or NAME=VERSION) into a folder, through a
# private apt state in that folder.
zavi_apt_source() {
    local work=$1 package=$2
    mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial"
    local list
    list=$(zavi_deb_src_list)
    if grep -q '^Types:' <<<"$list"; then
        echo "$list" >"$work/apt/sources.list.d/zavi-src.sources"
    else
        echo "$list" >"$work/apt/sources.list.d/zavi-src.list"
    fi
    local apt=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$work/apt/sources.list.d"
        -o "Dir::State::lists=$work/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
        -o APT::Sandbox::User=root)
    apt-get "${apt[@]}" update
    (cd "$work" && apt-get "${apt[@]}" source "$package")
}

zavi_arm64_sysroot_build() {
    set -euo pipefail
    local work=$1 sysroot=$2
    zavi_apt_source "$work" "mingw-w64=$(dpkg-query -W -f='${Version}' mingw-w64-common)"
    local source
    source=$(find "$work" -maxdepth 1 -type d -name 'mingw-w64-*' | head -1)

    local host=aarch64-w64-mingw32
    local llvm=/usr/lib/llvm-22/bin
    mkdir -p "$work/headers" "$work/crt"
    (cd "$work/headers" && "$source/mingw-w64-headers/configure" --host=$host --prefix="$sysroot" \
        --with-default-msvcrt=ucrt && make install)
    (cd "$work/crt" && "$source/mingw-w64-crt/configure" --host=$host --prefix="$sysroot" \
        --with-sysroot="$sysroot" --with-default-msvcrt=ucrt --disable-lib32 --disable-lib64 --enable-libarm64 \
        CC="$llvm/clang --target=$host --sysroot=$sysroot -fuse-ld=lld" \
        AR="$llvm/llvm-ar" RANLIB="$llvm/llvm-ranlib" DLLTOOL="$llvm/llvm-dlltool" &&
        make -j "$(nproc)" && make install)
}

# Nothing here runs an Arm64 Windows program: check that the DLL is one, that it exports the
# public entry points, and that it needs no C++ run-time.
zavi_inspect_arm64_dll() {
    local dll=$1
    local llvm=/usr/lib/llvm-22/bin
    local headers
    headers=$("$llvm/llvm-readobj" --file-headers "$dll")
    grep -q 'Machine: IMAGE_FILE_MACHINE_ARM64' <<<"$headers" || { echo "$dll: not an Arm64 image" >&2; return 1; }
    grep -q 'IMAGE_FILE_DLL' <<<"$headers" || { echo "$dll: not a DLL" >&2; return 1; }
    local exports imports
    exports=$("$llvm/llvm-readobj" --coff-exports "$dll" | sed -n 's/^ *Name: //p')
    imports=$("$llvm/llvm-readobj" --coff-imports "$dll" | sed -n 's/^ *Name: \(.*\.dll\)$/\1/Ip' | sort -u)
    # Exactly the public interface, as the other targets' tests check it.
    cmake -DLIBRARY="$dll" -DTOOL="$llvm/llvm-objdump" -DFILT="$(command -v c++filt)" -DINCLUDE=core_api/inc \
        -P tests/api/zavi_exports.cmake || return 1
    if grep -Eiq '^(libstdc\+\+|libc\+\+|libgcc|libunwind|libwinpthread|msvcp|vcruntime|concrt)' <<<"$imports"; then
        echo "$dll imports a C++ run-time: ${imports//$'\n'/ }" >&2
        return 1
    fi
    echo "$dll: Arm64 DLL, $(grep -c . <<<"$exports") exports, imports: ${imports//$'\n'/ }"
}

# --- FLAC and Ogg Vorbis libraries for the cross targets --------------------------------------

# Native presets link Debian's own libFLAC, libogg and libvorbis; the cross targets get static
# builds of the same Debian sources, made into the build folder and linked into the library.
zavi_cross_preset() {
    case "$1" in linux-arm64|windows-x64|windows-arm64) return 0 ;; *) return 1 ;; esac
}

zavi_codec_libraries_dir() { echo "$PWD/build/$1/codec-libraries"; }

# The sources are those of the installed development packages, so that every target decodes with
# the version that the native presets link.
zavi_codec_source_versions() {
    echo "libogg=$(dpkg-query -W -f='${source:Version}' libogg-dev)"
    echo "libvorbis=$(dpkg-query -W -f='${source:Version}' libvorbis-dev)"
    echo "flac=$(dpkg-query -W -f='${source:Version}' libflac-dev)"
}

zavi_codec_sources_dir() {
    local key
    key=$( (declare -f zavi_codec_sources_make zavi_apt_source; zavi_codec_source_versions) | sha256sum | cut -c1-16)
    echo "$ZAVI_CACHE/codec-sources/sources-$key"
}

zavi_codec_sources_make() {
    local sources
    sources=$(zavi_codec_sources_dir)
    [ -f "$sources/.complete" ] && return 0
    echo "fetching the FLAC and Ogg Vorbis sources into $sources"
    mkdir -p "$ZAVI_CACHE/codec-sources"
    local work package
    work=$(mktemp -d "$ZAVI_CACHE/codec-sources/work.XXXXXX")
    for package in $(zavi_codec_source_versions); do
        if ! zavi_apt_source "$work" "$package" >>"$work.log" 2>&1; then
            echo "fetching $package failed: see $work.log" >&2
            return 1
        fi
    done
    rm -rf "$sources"
    mkdir -p "$sources"
    local name
    for name in libogg libvorbis flac; do
        mv "$(find "$work" -maxdepth 1 -type d -name "$name-*" | head -1)" "$sources/$name"
    done
    touch "$sources/.complete"
    rm -rf "$work" "$work.log"
}

# Builds only the decoding libraries (no programs, tests or documents), statically and position
# independent, with the preset's own toolchain file; a change of recipe or sources builds anew.
zavi_codec_libraries() {
    local preset=$1
    zavi_cross_preset "$preset" || return 0
    zavi_locked codec-sources zavi_codec_sources_make
    local sources prefix stamp
    sources=$(zavi_codec_sources_dir)
    prefix=$(zavi_codec_libraries_dir "$preset")
    stamp=$( (declare -f zavi_codec_libraries_build; echo "$sources"; zavi_configure_args "$preset"
        cat "cmake/toolchain-$preset.cmake") | sha256sum | cut -c1-16)
    [ "$(cat "$prefix/.complete" 2>/dev/null)" = "$stamp" ] && return 0
    echo "building libogg, libvorbis and libFLAC for $preset"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    if (zavi_codec_libraries_build "$preset" "$sources" "$prefix" >"$prefix/build.log" 2>&1); then
        echo "$stamp" >"$prefix/.complete"
    else
        echo "building the codec libraries failed: see $prefix/build.log" >&2
        tail -20 "$prefix/build.log" >&2
        return 1
    fi
}

zavi_codec_libraries_build() {
    set -euo pipefail
    local preset=$1 sources=$2 prefix=$3
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-$preset.cmake" -DBUILD_TESTING=OFF -Wno-dev)
    # shellcheck disable=SC2207
    common+=($(zavi_configure_args "$preset" | grep -v ZAVI_CODEC_LIBRARIES_DIR || true))
    command -v ccache >/dev/null && common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
    mkdir -p "$prefix/include" "$prefix/lib"

    cmake -S "$sources/libogg" -B "$prefix/work/ogg" "${common[@]}" -DINSTALL_DOCS=OFF
    cmake --build "$prefix/work/ogg" --target ogg -j "$(nproc)"
    cp -r "$sources/libogg/include/ogg" "$prefix/include/"
    cp "$prefix/work/ogg/include/ogg/config_types.h" "$prefix/include/ogg/"
    cp "$prefix/work/ogg/libogg.a" "$prefix/lib/"

    cmake -S "$sources/libvorbis" -B "$prefix/work/vorbis" "${common[@]}" \
        "-DOGG_INCLUDE_DIR=$prefix/include" "-DOGG_LIBRARY=$prefix/lib/libogg.a"
    cmake --build "$prefix/work/vorbis" --target vorbis vorbisfile -j "$(nproc)"
    cp -r "$sources/libvorbis/include/vorbis" "$prefix/include/"
    find "$prefix/work/vorbis" -name 'libvorbis*.a' -exec cp {} "$prefix/lib/" \;

    # The stack protector and source fortification of libFLAC's own build would need a run-time
    # library that the Windows targets do not link.
    cmake -S "$sources/flac" -B "$prefix/work/flac" "${common[@]}" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
    cmake --build "$prefix/work/flac" --target FLAC -j "$(nproc)"
    cp -r "$sources/flac/include/FLAC" "$prefix/include/"
    find "$prefix/work/flac" -name 'libFLAC.a' -exec cp {} "$prefix/lib/" \;
    rm -rf "$prefix/work"
}

# --- Lint --------------------------------------------------------------------------------------

# The sources that the checks read: every file of the release build's compile database below these
# folders, and every C and C++ file that git tracks for the format.
ZAVI_LINT_FOLDERS='core_api|tests|examples|bench|fuzz'

# Runs clang-tidy with the tree's .clang-tidy over each source of the release build (headers through
# the sources that include them) and fails on any finding. The release build must be configured and
# built first: some sources include headers that the build makes.
#   zavi_tidy        every check over every source
#   zavi_tidy fast   the same over the library's sources; the tests, benchmarks, fuzzers and examples
#                    without the clang-analyzer checks (CI: .clang-tidy says why)
zavi_tidy() {
    local mode=${1:-full}
    case "$mode" in
        full | fast) ;;
        *) echo "tidy: full or fast, not $mode" >&2; return 2 ;;
    esac
    zavi_install clang-tidy
    local database=build/release/compile_commands.json
    [ -f "$database" ] || { echo "no $database: build the release preset first" >&2; return 1; }
    local log
    log=$(mktemp)
    local status=0
    local start=$SECONDS
    local files
    # Largest first, so that no long file starts last.
    # shellcheck disable=SC2046
    files=$(ls -S $(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | grep -E "^$PWD/($ZAVI_LINT_FOLDERS)/" | sort -u))
    # shellcheck disable=SC2016
    printf '%s\n' "$files" | ZAVI_TIDY_MODE=$mode ZAVI_TIDY_LIBRARY="$PWD/core_api/" xargs -P "$(nproc)" -n 1 sh -c \
        'set -- "$0"
         case "$ZAVI_TIDY_MODE:$0" in
             fast:"$ZAVI_TIDY_LIBRARY"*) ;;
             fast:*) set -- "$0" "--checks=-clang-analyzer-*" ;;
         esac
         out=$(clang-tidy -p build/release --quiet --use-color=false --warnings-as-errors="*" "$@" 2>&1) ||
         { printf "%s\n" "$out" | grep -Ev "^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?generated\.$"; exit 1; }' \
        >"$log" || status=1
    cat "$log"
    echo "clang-tidy ($mode): $(printf '%s\n' "$files" | wc -l) files in $((SECONDS - start)) s"
    if [ "$status" -ne 0 ]; then
        echo "clang-tidy: $(grep -E ': (warning|error): ' "$log" | sort -u | wc -l) findings" >&2
    fi
    rm -f "$log"
    return "$status"
}

# Fails when clang-format with the tree's .clang-format would change any C or C++ file that git
# tracks.
zavi_format_check() {
    zavi_install clang-format git
    git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' '*.inc' | xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run -Werror
}
