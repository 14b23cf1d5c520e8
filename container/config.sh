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
# renamed over it, so that a stop half-way leaves no half-written file. The
# new file is made afresh under a name of its own (mktemp opens no name that
# exists, a link included), and the rename replaces a link found at FILE
# instead of writing where it points. The name has the form whose leftovers
# the daemon removes at its start. Run it as the owner of FILE's folder:
# another user's new file could be swapped for a link between its making
# and its writing.
install_file() {
    local file=$1 mode=$2 new
    new=$(mktemp "$(dirname -- "$file")/.$(basename -- "$file").XXXXXX") || return 1
    if cat >"$new" && chmod "$mode" "$new" && mv -fT "$new" "$file"; then
        return 0
    fi
    rm -f "$new"
    return 1
}

# make_folder FOLDER MODE: FOLDER as a folder of its own with MODE. A
# symbolic link in its place is removed first, with a line that says so,
# since whatever it points to is not the folder's to change.
make_folder() {
    local folder=$1 mode=$2
    if [ -L "$folder" ]; then
        say "$folder was a symbolic link; a folder takes its place."
        rm -f "$folder"
    fi
    [ -d "$folder" ] || mkdir "$folder"
    chmod "$mode" "$folder"
}

# has_setting FILE KEY: true when FILE sets KEY (any letter case) to a value.
has_setting() {
    grep -Eiq "^[[:space:]]*$2[[:space:]]*=[[:space:]]*[^[:space:]]" "$1"
}
