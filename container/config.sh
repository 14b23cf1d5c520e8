# Shared by the image's start script and the Home Assistant add-on's: lines
# for the container's log and the configuration's setting lines. Sourced by
# bash.

# say WORDS...: one line on standard output, which the engine's log shows
# beside the daemon's.
say() { printf '%s: %s\n' "${say_prefix:-ombrelay-container}" "$*"; }

# setting_line KEY VALUE: prints "KEY = VALUE". A value with a line break
# would slip a line of its own into the file (a task, say), so it is refused
# with a line that names the key.
setting_line() {
    case $2 in
        *$'\n'* | *$'\r'*)
            say "$1: the value has a line break; give it on one line"
            return 1
            ;;
    esac
    printf '%s = %s\n' "$1" "$2"
}

# install_file FILE MODE: writes standard input to FILE through a new file
# renamed over it, so that a stop half-way leaves no half-written file.
install_file() {
    local file=$1 mode=$2
    (umask 077 && cat >"$file.new")
    chmod "$mode" "$file.new"
    mv -f "$file.new" "$file"
}

# has_setting FILE KEY: true when FILE sets KEY (any letter case) to a value.
has_setting() {
    grep -Eiq "^[[:space:]]*$2[[:space:]]*=[[:space:]]*[^[:space:]]" "$1"
}
