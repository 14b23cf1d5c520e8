# Shared by the install and service tests: a minimal Debian system made once
# with debootstrap and kept as a tarball, then unpacked fresh for each run.

debian_cache=${OMBRELAY_TEST_CACHE:-/var/cache/ombrelay-test}
debian_suite=${OMBRELAY_TEST_SUITE:-bookworm}

# The Debian mirror this machine's own apt uses.
debian_mirror() {
    local mirror
    mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    echo "${mirror:-http://deb.debian.org/debian}"
}

# Prints the path of the cached base tarball, making it first if needed.
debian_base_tarball() {
    local - tarball="$debian_cache/$debian_suite-minbase.tar"
    if [ ! -s "$tarball" ]; then
        set -o pipefail
        mkdir -p "$debian_cache"
        local tree
        tree=$(mktemp -d "$debian_cache/debootstrap.XXXXXX")
        # This function's output is the tarball's path: what it says goes to
        # standard error.
        echo "== making a minimal Debian $debian_suite with debootstrap, once (a few minutes; kept in $debian_cache)" >&2
        if ! debootstrap --variant=minbase "$debian_suite" "$tree" "$(debian_mirror)" 2>&1 |
            tee "$debian_cache/debootstrap.log" | debootstrap_phases >&2; then
            rm -rf --one-file-system "$tree"
            echo "debootstrap failed; see $debian_cache/debootstrap.log" >&2
            return 1
        fi
        tar -C "$tree" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
        rm -rf --one-file-system "$tree"
    fi
    echo "$tarball"
}

# Passes debootstrap's output through but for its line per package, leaving
# its phases ("I: Retrieving Packages", "I: Unpacking the base system...").
debootstrap_phases() {
    grep --line-buffered -v -E '^I: (Retrieving|Validating) [^ ]+ [^ ]+$|^I: (Extracting|Unpacking|Configuring) [^ ]+\.\.\.$' || true
}

# Unpacks a fresh tree from `tarball` (default: the base system) into a new
# folder under the cache and prints its path.
debian_new_root() {
    local tarball=${1:-}
    [ -n "$tarball" ] || tarball=$(debian_base_tarball) || return 1
    local root
    root=$(mktemp -d "$debian_cache/root.XXXXXX")
    tar -C "$root" -xf "$tarball"
    # The tree's / is this folder (made private by mktemp, and by tar from
    # the tarball's own "."): every user in the tree must pass it.
    chmod 0755 "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    # The download cache is shared with the host's folder, which apt's
    # unprivileged fetching user there may not write.
    echo 'APT::Sandbox::User "root";' >"$root/etc/apt/apt.conf.d/90ombrelay-test"
    echo "$root"
}

# Mounts what a chroot needs, and the shared download cache of apt so that
# a rerun fetches nothing it fetched before.
debian_mount() {
    local root=$1
    mkdir -p "$debian_cache/apt-archives/partial"
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount --bind "$debian_cache/apt-archives" "$root/var/cache/apt/archives"
}

debian_remove_root() {
    local root=$1
    [ -n "$root" ] && [ -d "$root" ] || return 0
    local m
    for m in var/cache/apt/archives dev/pts dev proc; do
        umount -l "$root/$m" 2>/dev/null || true
    done
    rm -rf --one-file-system "$root"
}

# Runs a bash script (standard input) in the chroot `root` as root, with a
# clean environment.
debian_chroot() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive "$@" /bin/bash -s
}

# Prints the path of a cached tarball of the base system with systemd as its
# init, to boot with systemd-nspawn -b; made first if needed.
debian_systemd_tarball() {
    local tarball="$debian_cache/$debian_suite-systemd.tar"
    if [ ! -s "$tarball" ]; then
        local root
        root=$(debian_new_root) || return 1
        echo "== adding systemd to a copy of it, once (a minute or so; kept in $debian_cache)" >&2
        debian_mount "$root"
        if ! debian_chroot "$root" <<'EOF_INNER' >"$debian_cache/systemd-tree.log" 2>&1; then
apt-get update -qq
apt-get install -y -qq --no-install-recommends systemd systemd-sysv dbus
EOF_INNER
            debian_remove_root "$root"
            echo "installing systemd in the tree failed; see $debian_cache/systemd-tree.log" >&2
            return 1
        fi
        local m
        for m in var/cache/apt/archives dev/pts dev proc; do umount -l "$root/$m"; done
        rm -f "$root/etc/resolv.conf" "$root/etc/hostname"
        tar -C "$root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
        debian_remove_root "$root"
    fi
    echo "$tarball"
}
