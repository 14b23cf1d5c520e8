# Shared by scripts/container and scripts/container-test: the container
# engine, and the Debian base image made locally. Needs common.sh and
# debian_root.sh.

image_name=${OMBRELAY_IMAGE:-localhost/ombrelay}
base_image_name=localhost/ombrelay-base:$debian_suite

# The engine's command with the options every call needs, as an array:
# podman where it is installed (with runc, which works where crun refuses
# the kernel's cgroups), docker where its daemon answers; as root, podman is
# installed when neither is there. Returns 1 after saying why when none can
# be had.
container_engine=()
find_container_engine() {
    container_engine=()
    local as_root=no
    [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && as_root=yes
    if ! command -v podman >/dev/null 2>&1 && ! timeout 20 docker info >/dev/null 2>&1; then
        if [ "$as_root" = yes ]; then
            apt_install podman runc >&2 || return 1
        else
            echo "Neither podman nor a running docker was found; install podman (apt-get install podman runc)." >&2
            return 1
        fi
    fi
    if command -v podman >/dev/null 2>&1; then
        container_engine=(podman)
        if ! command -v runc >/dev/null 2>&1 && [ "$as_root" = yes ]; then
            apt_install runc >&2 || true
        fi
        if command -v runc >/dev/null 2>&1; then
            container_engine+=(--runtime "$(command -v runc)")
        fi
    else
        container_engine=(docker)
    fi
}

engine() { "${container_engine[@]}" "$@"; }

engine_is_podman() { [ "${container_engine[0]}" = podman ]; }

# Prints the name of the local Debian base image: the debootstrap system of
# the package tests (cached in $debian_cache), without the packages it was
# made from and the host's name and resolver, imported once.
local_base_image() {
    if ! engine image inspect "$base_image_name" >/dev/null 2>&1; then
        command -v debootstrap >/dev/null 2>&1 || apt_install debootstrap >&2
        local tarball filtered
        tarball=$(debian_base_tarball) || return 1
        filtered=$(mktemp "${TMPDIR:-/tmp}/ombrelay-base.XXXXXX.tar")
        cp "$tarball" "$filtered"
        tar --wildcards --delete -f "$filtered" './var/cache/apt/archives/*.deb' \
            ./etc/resolv.conf ./etc/hostname 2>/dev/null || true
        if ! engine import --change 'CMD ["/bin/bash"]' "$filtered" "$base_image_name" >/dev/null; then
            rm -f "$filtered"
            echo "Could not import $tarball as $base_image_name." >&2
            return 1
        fi
        rm -f "$filtered"
    fi
    echo "$base_image_name"
}

# The project's version, from CMakeLists.txt.
project_version() {
    sed -n 's/^project(ombrelay VERSION \([0-9.]*\).*/\1/p' "$project_root/CMakeLists.txt"
}

# Bytes of an image, as the engine counts them.
image_bytes() {
    engine image inspect --format '{{.Size}}' "$1"
}

# Writes the Home Assistant add-on repository into `dest`: ha-addon/, with
# the project's source beside the add-on's Dockerfile (its build context),
# and the packages of folder `packages` when one is named.
write_addon_repository() {
    local dest=$1 packages=${2:-}
    mkdir -p "$dest"
    cp -R "$project_root/ha-addon/." "$dest/"
    rm -rf "$dest/ombrelay/source"
    # Without ha-addon/ itself: the Supervisor takes every config.yaml in
    # the repository for an add-on.
    copy_project "$project_root" "$dest/ombrelay/source" ./ha-addon
    if [ -n "$packages" ]; then
        local version
        version=$(project_version)
        mkdir -p "$dest/ombrelay/source/packages"
        cp "$packages"/ombrelay_"$version"_*.deb "$packages"/ombrelay-mqtt_"$version"_*.deb \
            "$dest/ombrelay/source/packages/"
    fi
}

# Builds the image `name` from the context `context` with the file
# `containerfile`; further arguments are build options (--build-arg ...).
build_image() {
    local name=$1 context=$2 containerfile=$3
    shift 3
    local options=(--network host -f "$containerfile" -t "$name" "$@")
    # Without it podman drops HEALTHCHECK (docker keeps it anyway).
    engine_is_podman && options+=(--format docker)
    engine build "${options[@]}" "$context"
}
