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
    # The clients' end-to-end tests use nc as a shell script would.
    command -v nc >/dev/null 2>&1 || missing+=(netcat-openbsd)
    # The add-on's start, tested as it runs, reads its options with jq.
    command -v jq >/dev/null 2>&1 || missing+=(jq)
    printf '%s\n' "${missing[@]}"
}

ensure_build_tools() {
    local missing
    missing=$(required_packages | xargs)
    # shellcheck disable=SC2086
    apt_install $missing
}

# Configures and builds into $1 (default: build), extra CMake options after
# it. CMake's "[ 42%] Building ..." lines show how far the build has come.
build_project() {
    local dir=${1:-build}
    shift || true
    echo "== building ombrelay in $dir/${*:+ with $*} (a few minutes on a fresh machine)"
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
    apt_install "${missing[@]}"
}

# Installs the Debian packages named when run as root with apt-get, showing
# how far it has come; otherwise names them and returns 1.
apt_install() {
    [ $# -gt 0 ] || return 0
    if ! can_apt_install; then
        echo "Missing: $*" >&2
        echo "Install them first, for example: sudo apt-get install $*" >&2
        return 1
    fi
    echo "== installing: $*"
    run_apt_get update && run_apt_get --progress install --no-install-recommends "$@"
}

can_apt_install() {
    [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1
}

# Runs apt-get -y -q with the arguments given. Its output is kept aside and
# shown, less the noise, only when it fails. With --progress first, a line
# at every tenth of the way says what it is doing.
run_apt_get() {
    local - progress=no log status
    set -o pipefail
    if [ "${1:-}" = --progress ]; then
        progress=yes
        shift
    fi
    log=$(mktemp "${TMPDIR:-/tmp}/apt-get.XXXXXX")
    if [ "$progress" = yes ]; then
        # Status-Fd: one "dlstatus:" or "pmstatus:" line per step, for scripts.
        DEBIAN_FRONTEND=noninteractive apt-get -y -q -o APT::Status-Fd=3 "$@" \
            3>&1 >"$log" 2>&1 | apt_progress_lines && status=0 || status=$?
    else
        DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$log" 2>&1 && status=0 || status=$?
    fi
    if [ "$status" != 0 ]; then
        without_apt_noise <"$log" >&2
        echo "apt-get $* failed" >&2
    fi
    rm -f "$log"
    return "$status"
}

# Turns apt-get's status lines into a line at each tenth of its download and
# of its installation, e.g. "   installing  40%  Unpacking cmake (amd64)".
apt_progress_lines() {
    awk -F: '
        $1 == "dlstatus" || $1 == "pmstatus" {
            if ($1 != phase) { phase = $1; shown = -1 }
            step = int($3 / 10)
            if (step <= shown) next
            shown = step
            what = $4
            for (i = 5; i <= NF; i++) what = what ":" $i
            printf "   %-11s %3d%%  %s\n", (phase == "dlstatus" ? "downloading" : "installing"), $3, what
            fflush()
        }'
}

# Passes its input through but for the lines a reader cannot act on: debconf
# says it delays configuration whenever apt-utils is missing, which is fine.
without_apt_noise() {
    grep -v '^debconf: delaying package configuration, since apt-utils is not installed' || true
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
