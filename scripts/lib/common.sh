# Shared by the scripts: find the project, install what the build lacks, build.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build and the tests need, with a command or file that
# shows each is present.
required_packages() {
    local missing=()
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v make >/dev/null 2>&1 || missing+=(make)
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    # The MQTT bridge and its end-to-end tests against a real broker; the
    # tests read the bridge's JSON with python3.
    command -v pkg-config >/dev/null 2>&1 || missing+=(pkgconf)
    [ -f /usr/include/mosquitto.h ] || missing+=(libmosquitto-dev)
    [ -x /usr/sbin/mosquitto ] || missing+=(mosquitto)
    command -v mosquitto_pub >/dev/null 2>&1 || missing+=(mosquitto-clients)
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    printf '%s\n' "${missing[@]}"
}

ensure_build_tools() {
    local missing
    missing=$(required_packages | xargs)
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: $missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $missing >/dev/null
    else
        echo "Missing: $missing" >&2
        echo "Install them first, for example: sudo apt-get install $missing" >&2
        exit 1
    fi
}

# Configures and builds into $1 (default: build), extra CMake options after it.
build_project() {
    local dir=${1:-build}
    shift || true
    cmake -S "$project_root" -B "$project_root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$project_root/$dir" -j "$(nproc)"
}

# True when clang++ and its libFuzzer runtime are there, after installing them
# as the build tools are (as root, with apt-get); otherwise says what is
# missing and returns 1.
fuzz_tools_ready() {
    local missing=()
    command -v clang++ >/dev/null 2>&1 || missing+=(clang)
    if [ ${#missing[@]} = 0 ]; then
        local runtime
        runtime=$(clang++ -print-runtime-dir 2>/dev/null || true)
        [ -f "$runtime/libclang_rt.fuzzer-$(uname -m).a" ] || missing+=(libclang-rt-dev)
    else
        missing+=(libclang-rt-dev)
    fi
    [ ${#missing[@]} = 0 ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        if apt-get update -qq >/dev/null &&
            apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
            return 0
        fi
        echo "Could not install: ${missing[*]}" >&2
        return 1
    fi
    echo "Missing for the fuzz targets: ${missing[*]}" >&2
    echo "Install them first, for example: sudo apt-get install ${missing[*]}" >&2
    return 1
}

# Installs the Debian packages named when run as root with apt-get; otherwise
# names them and stops.
apt_install() {
    [ $# -gt 0 ] || return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: $*"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null
        apt-get install -y -qq --no-install-recommends "$@" >/dev/null
    else
        echo "Missing: $*" >&2
        echo "Install them first, for example: sudo apt-get install $*" >&2
        exit 1
    fi
}

# Copies the project (without build folders, dist/ or git data) to `dest`;
# further arguments are more folders to leave out, as in ./ha-addon.
copy_project() {
    local from=$1 dest=$2
    shift 2
    local more=()
    local folder
    for folder in "$@"; do more+=(--exclude="$folder"); done
    mkdir -p "$dest"
    tar -C "$from" --exclude=./.git --exclude='./build*' --exclude=./dist \
        --exclude='./obj-*' --exclude=./.cache "${more[@]}" -cf - . | tar -C "$dest" -xf -
}
