#!/bin/bash
# The add-on's start: turns /data/options.json (the add-on's options) into
# /data/ombrelay.cfg at every start, hands /data and the serial adapter to
# the user ombrelay, and runs the daemon and the MQTT bridge as that user.
# The broker is mqtt_host when it is set, else the one of Home Assistant's
# MQTT service, asked of the Supervisor; without the Supervisor, the options
# file alone is enough. A bad option stops it with a line that names the
# option.
set -euo pipefail
source /usr/local/lib/ombrelay/config.sh
export say_prefix=ombrelay-addon

data=${OMBRELAY_DATA:-/data}
options=$data/options.json
config=$data/ombrelay.cfg

bad_option() {  # OPTION WHY
    say "Option $1: $2"
    exit 1
}

[ -r "$options" ] || { say "Cannot read $options."; exit 1; }
jq -e 'type == "object"' "$options" >/dev/null 2>&1 || { say "$options is not a JSON object."; exit 1; }

# The option's value as text, empty when it is not set.
option() { jq -r --arg name "$1" '.[$name] // "" | tostring' "$options"; }

# One line, no line break: every value becomes one setting line.
one_line() {
    case $2 in *$'\n'* | *$'\r'*) bad_option "$1" "the value has a line break" ;; esac
}

# A list of units: [house]unit or [house]unit-unit, separated by commas, with
# units 1 to 16, e.g. 1-4,7 or A3,B1-4. Empty is allowed.
check_unit_list() {
    local name=$1 value=$2 item first last
    one_line "$name" "$value"
    local IFS=,
    for item in ${value// /}; do
        if [[ ! $item =~ ^[A-Pa-p]?([0-9]{1,2})(-([0-9]{1,2}))?$ ]]; then
            bad_option "$name" "'$item' in '$value' is not a unit (1 to 16, e.g. 3, 1-4 or A3)"
        fi
        first=$((10#${BASH_REMATCH[1]}))
        last=$((10#${BASH_REMATCH[3]:-${BASH_REMATCH[1]}}))
        if [ "$first" -lt 1 ] || [ "$last" -gt 16 ] || [ "$first" -gt "$last" ]; then
            bad_option "$name" "'$item' in '$value' is not a unit or range of units 1 to 16"
        fi
    done
}

device=$(option device)
house=$(option house_code)
units=$(option units)
dimmers=$(option dimmers)
preset_units=$(option preset_units)
event_units=$(option event_units)
component=$(option component)
prefix=$(option mqtt_prefix)
mqtt_host=$(option mqtt_host)
mqtt_port=$(option mqtt_port)
mqtt_user=$(option mqtt_user)
mqtt_password=$(option mqtt_password)
rf_device=$(option rf_device)
rf_receiver=$(option rf_receiver)
rf_sensors=$(option rf_sensors)
rf_to_powerline=$(option rf_to_powerline)

[ -n "$device" ] || bad_option device "no serial adapter picked"
one_line device "$device"
[ -c "$device" ] || bad_option device "'$device' is not a serial device here; pick the adapter again"
[[ $house =~ ^[A-Pa-p]$ ]] || bad_option house_code "'$house' is not a house letter A to P"
house=${house^^}
check_unit_list units "$units"
check_unit_list dimmers "$dimmers"
check_unit_list preset_units "$preset_units"
check_unit_list event_units "$event_units"
case ${component,,} in
    "" | light | switch) ;;
    *) bad_option component "'$component' is neither light nor switch" ;;
esac
one_line mqtt_prefix "$prefix"
if [[ $prefix == */ || $prefix == /* || $prefix == *[+#]* ]]; then
    bad_option mqtt_prefix "'$prefix' must be a topic without '+' or '#' that neither starts nor ends with '/'"
fi
one_line mqtt_host "$mqtt_host"
one_line mqtt_user "$mqtt_user"
one_line mqtt_password "$mqtt_password"
if [ -n "$mqtt_port" ] && { [[ ! $mqtt_port =~ ^[0-9]{1,5}$ ]] || [ "$((10#$mqtt_port))" -lt 1 ] ||
    [ "$((10#$mqtt_port))" -gt 65535 ]; }; then
    bad_option mqtt_port "'$mqtt_port' is not a port number 1 to 65535"
fi

if [ -n "$rf_device" ]; then
    one_line rf_device "$rf_device"
    [ -c "$rf_device" ] || bad_option rf_device "'$rf_device' is not a serial device here; pick the receiver again"
fi
case ${rf_receiver,,} in
    "" | w800 | mr26) ;;
    *) bad_option rf_receiver "'$rf_receiver' is neither w800 nor mr26" ;;
esac
one_line rf_sensors "$rf_sensors"
if [[ -n $rf_sensors && ! ${rf_sensors// /} =~ ^(0[xX][0-9A-Fa-f]{1,2}:[A-Za-z]+(:[0-9]+[hms]?)?,?)+$ ]]; then
    bad_option rf_sensors "'$rf_sensors' is not a list of id:kind, e.g. 0x79:door, 0x9f:motion"
fi
one_line rf_to_powerline "$rf_to_powerline"
if [[ -n $rf_to_powerline && ! ${rf_to_powerline// /} =~ ^[A-Pa-p](,[A-Pa-p])*$ ]]; then
    bad_option rf_to_powerline "'$rf_to_powerline' is not a list of house letters A to P, e.g. A,C"
fi
if [ -z "$rf_device" ] && { [ -n "$rf_sensors" ] || [ -n "$rf_to_powerline" ]; }; then
    bad_option rf_device "rf_sensors and rf_to_powerline need a radio receiver: pick it"
fi

# The broker of Home Assistant's MQTT service, from the Supervisor's API:
# prints its JSON, or nothing when there is no Supervisor or no service.
supervisor_mqtt_service() {
    [ -n "${SUPERVISOR_TOKEN:-}" ] || return 0
    timeout 10 bash -c '
        exec 3<>/dev/tcp/supervisor/80 || exit 1
        printf "GET /services/mqtt HTTP/1.0\r\nHost: supervisor\r\nAuthorization: Bearer %s\r\n\r\n" \
            "$SUPERVISOR_TOKEN" >&3
        sed "1,/^\r*$/d" <&3' 2>/dev/null |
        jq -c 'select(.result == "ok") | .data' 2>/dev/null || true
}

if [ -n "$mqtt_host" ]; then
    say "MQTT broker: $mqtt_host (from the options)."
else
    service=$(supervisor_mqtt_service)
    if [ -n "$service" ]; then
        mqtt_host=$(jq -r '.host // ""' <<<"$service")
        mqtt_port=$(jq -r '.port // "" | tostring' <<<"$service")
        mqtt_user=$(jq -r '.username // ""' <<<"$service")
        mqtt_password=$(jq -r '.password // ""' <<<"$service")
        say "MQTT broker: $mqtt_host (Home Assistant's MQTT service)."
    else
        say "No MQTT broker: set mqtt_host, or install the Mosquitto broker add-on." \
            "The daemon runs without the bridge."
    fi
fi
# The Supervisor's token (and its older name) opens Home Assistant's API:
# it was for the question above alone, and never reaches the daemon, the
# bridge or the tasks they start.
unset SUPERVISOR_TOKEN HASSIO_TOKEN

# Setting lines of the options that are set.
settings() {
    cat <<CFG
# Made by the add-on from its options at every start: change the options,
# not this file. See ombrelay.cfg(5) and ombrelay-mqtt(1).
SCANDIRECTORY = $data/spool
SOCKET = $data/ombrelay.sock
STATEFILE = $data/state
CFG
    setting_line PORT "$device"
    setting_line HOUSECODE "$house"
    if [ -n "$rf_device" ]; then
        setting_line RFPORT "$rf_device"
        [ -z "$rf_receiver" ] || setting_line RFRECEIVER "${rf_receiver,,}"
        [ -z "$rf_sensors" ] || setting_line RFSENSORS "$rf_sensors"
        [ -z "$rf_to_powerline" ] || setting_line RFTOPL "${rf_to_powerline^^}"
    fi
    [ -n "$mqtt_host" ] || return 0
    setting_line MQTT_HOST "$mqtt_host"
    [ -z "$mqtt_port" ] || setting_line MQTT_PORT "$mqtt_port"
    [ -z "$prefix" ] || setting_line MQTT_PREFIX "$prefix"
    [ -z "$units" ] || setting_line MQTT_UNITS "${units// /}"
    [ -z "$dimmers" ] || setting_line MQTT_DIMMERS "${dimmers// /}"
    [ -z "$preset_units" ] || setting_line MQTT_PRESET "${preset_units// /}"
    [ -z "$event_units" ] || setting_line MQTT_EVENTS "${event_units// /}"
    [ -z "$component" ] || setting_line MQTT_COMPONENT "${component,,}"
    if [ -n "$mqtt_user" ]; then
        setting_line MQTT_USER "$mqtt_user"
        [ -z "$mqtt_password" ] || setting_line MQTT_PASSWORD_FILE "$data/mqtt.secret"
    fi
}

umask 027
body=$(settings)
# The user ombrelay, in its own groups and the adapter's, whatever number the
# host gives that one.
groups=$(id -G ombrelay | tr ' ' ',')
device_group=$(stat -L -c %g "$device")
# The radio receiver's group too, when it has one of its own.
if [ -n "$rf_device" ]; then
    rf_group=$(stat -L -c %g "$rf_device")
    [ "$rf_group" = "$device_group" ] || device_group="$device_group,$rf_group"
fi

# Runs a command (a function of config.sh too) as the user ombrelay.
as_ombrelay() {
    setpriv --reuid=ombrelay --regid=ombrelay --groups="$groups" --no-new-privs \
        bash -c 'source /usr/local/lib/ombrelay/config.sh && "$@"' as_ombrelay "$@"
}

# $data belongs to the user ombrelay, and so does whatever it, the bridge or
# a task left in it: a symbolic link, say, to a file of root's. So root only
# hands the folder over, and the files the daemon keeps there, with chown -h,
# which changes a link itself and never what it points to; every file the
# start writes there is written by the user ombrelay, whom a link cannot
# lead anywhere that user could not go anyway.
chown -h ombrelay:ombrelay "$data"
for file in spool ombrelay.log ombrelay.log.1 state; do
    if [ -e "$data/$file" ] || [ -L "$data/$file" ]; then
        chown -h ombrelay:ombrelay "$data/$file"
    fi
done
as_ombrelay make_folder "$data/spool" 2770
if [ -n "$mqtt_user" ] && [ -n "$mqtt_password" ]; then
    printf '%s\n' "$mqtt_password" | as_ombrelay install_file "$data/mqtt.secret" 0600
else
    as_ombrelay rm -f "$data/mqtt.secret"
fi
printf '%s\n' "$body" | as_ombrelay install_file "$config" 0640
say "Wrote $config: house $house, adapter $device${rf_device:+, radio receiver $rf_device}."

exec setpriv --reuid=ombrelay --regid=ombrelay --groups="$groups,$device_group" --no-new-privs \
    env HOME="$data" /usr/local/bin/ombrelay-supervise "$config"
