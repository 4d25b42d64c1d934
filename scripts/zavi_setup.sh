# Sourced by zavi.sh: installs what a preset needs on Debian and runs its tests.

ZAVI_CACHE=${ZAVI_CACHE:-$HOME/.cache/zavi}
export ZAVI_CACHE

# Installs the Debian packages that are missing, in one apt-get call.
zavi_install() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Tools that the tests use to make and read their fixtures.
ZAVI_FIXTURE_PACKAGES=(sox ffmpeg)

zavi_setup() {
    local preset=$1
    zavi_install cmake ninja-build g++ ccache googletest "${ZAVI_FIXTURE_PACKAGES[@]}"
    case "$preset" in
        fuzz) zavi_install clang libclang-rt-14-dev ;;
    esac
}

zavi_run_tests() {
    local preset=$1
    mkdir -p "build/$preset/testwork"
    ctest --preset "$preset" -j "$(nproc)"
}
