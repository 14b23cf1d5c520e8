#!/usr/bin/env bash
# addon_start_test.sh SOURCE_DIR: the Home Assistant add-on's start
# (ha-addon/ombrelay/run.sh) runs as root in a folder that the user ombrelay
# owns. A symbolic link that this user, the bridge or a task planted there
# must never lead root to write, hand over or change what it points to, and
# the Supervisor's token must not reach the programs the start runs.
#
# Each case plants one link in a fresh data folder, pointing into a folder
# only root may enter, and runs the start in a mount namespace of its own,
# where the image's paths hold the project's config.sh, a stand-in for
# ombrelay-supervise that notes who it runs as and with what environment,
# and a user ombrelay. Then what the link points to must be as it was, and
# the start must have gone on with the files of its own in their place.
#
# Exit status 77, with the reason, where the premise cannot be made: not
# root, no jq (which the start reads its options with), no mount namespace
# of its own.
set -euo pipefail

source_dir=$(cd "${1:?usage: addon_start_test.sh SOURCE_DIR}" && pwd)
start_script=$source_dir/ha-addon/ombrelay/run.sh

skip() {
    echo "addon_start_test: SKIPPED: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root: the start runs as root, and only root can be led astray"
command -v jq >/dev/null 2>&1 || skip "jq is not installed (apt-get install jq)"
command -v setpriv >/dev/null 2>&1 || skip "setpriv is not installed (util-linux)"
[ -d /usr/local/lib ] && [ -d /usr/local/bin ] || skip "no /usr/local/lib or /usr/local/bin to stand in for"
# The stand-ins are mounted in a namespace whose mounts reach no other: its
# root must be a mount point, which a chroot's folder often is not.
unshare --mount --propagation private true 2>/dev/null ||
    skip "no mount namespace of its own can be made here (in a chroot whose root is no mount point, say)"

# The user ombrelay of the stand-in: a number no file of the machine has.
readonly service_uid=64990
readonly password="two words"
readonly token="the-supervisor-token"

# Under /tmp, not TMPDIR: the user ombrelay must reach it, and TMPDIR may
# lie in a folder closed to others.
work=$(mktemp -d /tmp/ombrelay-addon-start.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/lib/ombrelay" "$work/bin"
cp "$source_dir/container/config.sh" "$work/lib/ombrelay/config.sh"
cat >"$work/bin/ombrelay-supervise" <<'STANDIN'
#!/bin/bash
# Stands in for the daemon and the bridge: notes who runs it and with what.
{ id -u; env; } >"$(dirname "$1")/supervised"
STANDIN
chmod 0755 "$work/bin/ombrelay-supervise"
{ grep -v '^ombrelay:' /etc/passwd; echo "ombrelay:x:$service_uid:$service_uid::/data:/usr/sbin/nologin"; } >"$work/passwd"
{ grep -v '^ombrelay:' /etc/group; echo "ombrelay:x:$service_uid:"; } >"$work/group"
setpriv --reuid="$service_uid" --regid="$service_uid" --clear-groups test -r "$work/lib/ombrelay/config.sh" ||
    skip "an unprivileged user cannot reach $work"

failures=0
check() {  # check WHAT COMMAND...: runs the command, reports and counts a failure
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# Everything about the files under a folder: names, kinds, owners, modes
# and contents.
fingerprint() {
    (cd "$1" && find . -printf '%p %y %u:%g %m %s\n' | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# The start as the image runs it, with the data folder DATA.
run_start() {
    SUPERVISOR_TOKEN=$token HASSIO_TOKEN=$token OMBRELAY_DATA=$1 \
        unshare --mount --propagation private bash -c '
            mount --bind "$1/lib" /usr/local/lib && mount --bind "$1/bin" /usr/local/bin &&
                mount --bind "$1/passwd" /etc/passwd && mount --bind "$1/group" /etc/group &&
                exec bash "$2"' run_start "$work" "$start_script"
}

owner_and_mode() { stat -c '%u %a' "$1"; }

# Each case: the name planted in the data folder, and what it points to in
# root's folder (a file of root's, or a folder of root's).
cases=(
    "ombrelay.cfg.new file"
    "ombrelay.cfg folder"
    "mqtt.secret.new file"
    "mqtt.secret folder"
    "spool folder"
    "ombrelay.log file"
    "state file"
)
number=0
for case in "${cases[@]}"; do
    read -r name kind <<<"$case"
    number=$((number + 1))
    echo "== $name: a link to a $kind of root's"
    here=$work/case-$number
    data=$here/data
    roots=$here/roots
    mkdir -p "$data" "$roots/folder"
    chmod 0700 "$roots"
    printf 'root only\n' >"$roots/file"
    chmod 0600 "$roots/file"
    cat >"$data/options.json" <<JSON
{"device": "/dev/null", "house_code": "b", "units": "1-4", "mqtt_host": "127.0.0.1",
 "mqtt_user": "addon", "mqtt_password": "$password", "rf_device": "/dev/zero",
 "rf_sensors": "0x79:door", "rf_to_powerline": "a"}
JSON
    ln -s "$roots/$kind" "$data/$name"
    before=$(fingerprint "$roots")

    run_start "$data" >"$here/start.log" 2>&1 && status=0 || status=$?
    check "the start went on to the daemon (status $status)" test -e "$data/supervised"
    [ -e "$data/supervised" ] || sed 's/^/   /' "$here/start.log"
    after=$(fingerprint "$roots")
    check "root's $kind is as it was" test "$before" = "$after"
    [ "$before" = "$after" ] || diff <(echo "$before") <(echo "$after") | sed 's/^/   /' || true

    check "the configuration is a file of ombrelay's" \
        test -f "$data/ombrelay.cfg" -a ! -L "$data/ombrelay.cfg" -a "$(owner_and_mode "$data/ombrelay.cfg")" = "$service_uid 640"
    check "the configuration is the options'" grep -qx "HOUSECODE = B" "$data/ombrelay.cfg"
    check "the radio options are its radio settings" \
        sh -c "grep -qx 'RFPORT = /dev/zero' '$data/ombrelay.cfg' && grep -qx 'RFTOPL = A' '$data/ombrelay.cfg'"
    check "the password is in a file only ombrelay reads" \
        test ! -L "$data/mqtt.secret" -a "$(owner_and_mode "$data/mqtt.secret"):$(cat "$data/mqtt.secret")" = "$service_uid 600:$password"
    check "the spool is a folder of ombrelay's" \
        test -d "$data/spool" -a ! -L "$data/spool" -a "$(owner_and_mode "$data/spool")" = "$service_uid 2770"
    if [ -e "$data/supervised" ]; then
        check "the daemon runs as ombrelay" test "$(head -n 1 "$data/supervised")" = "$service_uid"
        check "the daemon's environment holds no Supervisor token" \
            test -z "$(grep -e "$token" "$data/supervised")"
    fi
done

if [ "$failures" != 0 ]; then
    echo "addon_start_test: $failures check(s) FAILED"
    exit 1
fi
echo "addon_start_test: passed"
