#!/usr/bin/env python3
"""The layering of the code, checked against its picture.

Reads the table of rooms in docs/architecture.md (which files each room holds
and which rooms it may use), then every #include of src/, mqtt/src, ctl/src
and tools/emulator, and prints the table and every include that crosses it:
a file that uses a room its own may not use, a system header outside the
rooms that may call the system, a file in no room, an include that leads to
no file of ours, a room allowed one that is not below it in the table. Exits
1 when there is any, so that the page and the code cannot drift apart.

Usage: check_layers.py SOURCE_DIR
       check_layers.py --self-test   the check on a small tree of its own
"""
import fnmatch
import pathlib
import re
import sys
import tempfile

TABLE_PAGE = "docs/architecture.md"
HEADER = ["room", "files", "owns", "may use"]
# The folders whose files are checked, and where each looks for a quoted
# include after the including file's own folder: the include paths the
# build gives them.
SCOPES = [
    ("src", ["src"]),
    ("mqtt/src", ["mqtt/src", "src"]),
    ("ctl/src", ["ctl/src", "src"]),
    ("tools/emulator", ["tools/emulator/include", "tools/emulator/src", "tools/emulator/cli",
                        "tools/emulator/tests", "src"]),
]
SOURCE_SUFFIXES = (".h", ".cpp", ".h.in")
# Headers the build makes, by the file they are made from.
GENERATED = {"ombrelay_version.h": "src/ombrelay_version.h.in"}
# The "may use" entry that allows a room the C and system headers (<unistd.h>,
# <sys/stat.h>, <mosquitto.h>): every include in angle brackets that is not
# one of the C++ standard library's (which have no ".h").
SYSTEM = "system headers"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
NAMES = re.compile(r"`([^`]+)`")


class Room:
    def __init__(self, name, patterns, uses):
        self.name = name
        self.patterns = patterns
        self.uses = uses


def read_table(root):
    """The rooms of the page's table, in its order, and the faults of the table."""
    lines = (root / TABLE_PAGE).read_text().splitlines()
    rooms, faults = [], []
    for at, line in enumerate(lines):
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if cells != HEADER:
            continue
        for row in lines[at + 2:]:
            if not row.strip().startswith("|"):
                break
            cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
            if len(cells) != len(HEADER):
                faults.append(f"{TABLE_PAGE}: a row of the table without its {len(HEADER)} "
                              f"cells: {row.strip()}")
                continue
            name = NAMES.findall(cells[0])
            if len(name) != 1:
                faults.append(f"{TABLE_PAGE}: a row that names no room: {row.strip()}")
                continue
            rooms.append(Room(name[0], NAMES.findall(cells[1]), NAMES.findall(cells[3])))
        break
    if not rooms:
        faults.append(f"{TABLE_PAGE}: no table of rooms with the columns {' | '.join(HEADER)}")
    # The table is the ladder: a room may use only rooms of the rows above
    # it, so that no two rooms can use each other.
    below = {SYSTEM}
    for room in rooms:
        for used in room.uses:
            if used in below:
                continue
            if any(other.name == used for other in rooms):
                faults.append(f"{TABLE_PAGE}: room {room.name} may use {used}, which is not "
                              "below it in the table")
            else:
                faults.append(f"{TABLE_PAGE}: room {room.name} may use {used}, which is no room")
        below.add(room.name)
    return rooms, faults


def matches(pattern, path):
    """How closely `pattern` names the file `path`: 0 when it does not."""
    if pattern.endswith("/"):
        return len(pattern) if path.startswith(pattern) else 0
    # A named file or a pattern of names beats the folder that holds it.
    return 1000 + len(pattern) if fnmatch.fnmatchcase(path, pattern) else 0


def room_of(rooms, path):
    best, closeness = None, 0
    for room in rooms:
        for pattern in room.patterns:
            if matches(pattern, path) > closeness:
                best, closeness = room, matches(pattern, path)
    return best


def source_files(root):
    for scope, _ in SCOPES:
        for path in sorted((root / scope).rglob("*")):
            if path.is_file() and path.name.endswith(SOURCE_SUFFIXES):
                yield scope, path.relative_to(root).as_posix()


def resolve(root, scope, including, name):
    """The file of ours a quoted include names, as the build finds it."""
    if name in GENERATED:
        return GENERATED[name]
    folders = [pathlib.PurePosixPath(including).parent.as_posix()]
    folders += dict(SCOPES)[scope]
    for folder in folders:
        candidate = (root / folder / name).resolve()
        if candidate.is_file():
            return candidate.relative_to(root.resolve()).as_posix()
    return None


def check(root):
    """The table, the number of files and includes read, and every fault."""
    rooms, faults = read_table(root)
    if not rooms:
        return rooms, 0, 0, faults
    files = includes = 0
    held = set()
    for scope, path in source_files(root):
        files += 1
        room = room_of(rooms, path)
        if room is None:
            faults.append(f"{path}: in no room of the table")
            continue
        held.add(room.name)
        text = (root / path).read_text(errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            found = INCLUDE.match(line)
            if not found:
                continue
            includes += 1
            bracket, name = found.groups()
            where = f"{path}:{number}"
            if bracket == "<":
                if name.endswith(".h") and SYSTEM not in room.uses:
                    faults.append(f"{where}: {room.name} includes <{name}>, a system header: "
                                  f"only rooms that may use {SYSTEM} call the system")
                continue
            target = resolve(root, scope, path, name)
            if target is None:
                faults.append(f"{where}: \"{name}\" is no file of ours")
                continue
            used = room_of(rooms, target)
            if used is None:
                faults.append(f"{where}: \"{name}\" is {target}, in no room of the table")
            elif used is not room and used.name not in room.uses:
                faults.append(f"{where}: {room.name} uses {used.name} (\"{name}\"), which the "
                              f"table does not allow")
    for room in rooms:
        if room.name not in held and not any(p in GENERATED.values() for p in room.patterns):
            faults.append(f"{TABLE_PAGE}: room {room.name} holds no file")
    return rooms, files, includes, faults


def print_table(rooms):
    width = max((len(room.name) for room in rooms), default=0)
    print(f"Rooms from the bottom up, as {TABLE_PAGE} has them:")
    for room in rooms:
        uses = ", ".join(room.uses) if room.uses else "nothing"
        print(f"  {room.name:<{width}}  {', '.join(room.patterns)}")
        print(f"  {'':<{width}}    may use: {uses}")


def main(root):
    rooms, files, includes, faults = check(root)
    print_table(rooms)
    print(f"{files} files, {includes} includes read.")
    for fault in faults:
        print(f"crossing: {fault}")
    if faults:
        print(f"{len(faults)} crossings: mend the code, or the table in {TABLE_PAGE} "
              "when the layering itself changes.")
        return 1
    print("No include crosses the table.")
    return 0


def self_test():
    """The check finds each kind of crossing it is for, and passes a tree without one."""
    table = "\n".join([
        "| room | files | owns | may use |",
        "|---|---|---|---|",
        "| `low` | `src/low/` | | `system headers` |",
        "| `low/one` | `src/low/one.*` | | |",
        "| `high` | `src/high/`, `mqtt/src/`, `ctl/src/` | | `low` |",
        "| `apart` | `tools/emulator/` | | |",
    ]) + "\n"
    good = {
        "src/low/a.h": '#include <unistd.h>\n',
        "src/low/one.h": "",
        "src/high/b.cpp": '#include "low/a.h"\n#include <vector>\n',
        "mqtt/src/m.cpp": '#include "low/a.h"\n',
        "ctl/src/c.cpp": "",
        "tools/emulator/e.cpp": "",
    }
    bad = {
        "src/low/one.h": '#include "low/a.h"\n',
        "src/low/a.h": '#include "high/b.cpp"\n',
        "src/high/b.cpp": '#include <sys/stat.h>\n#include "nowhere.h"\n',
        "src/other/c.cpp": "",
        "src/up/u.h": "",
        "src/down/d.h": "",
        "tools/emulator/e.cpp": '#include "low/a.h"\n',
    }
    expected = [
        'src/high/b.cpp:1: high includes <sys/stat.h>, a system header',
        'src/high/b.cpp:2: "nowhere.h" is no file of ours',
        'src/low/a.h:1: low uses high ("high/b.cpp")',
        'src/low/one.h:1: low/one uses low ("low/a.h")',
        'src/other/c.cpp: in no room of the table',
        'tools/emulator/e.cpp:1: apart uses low ("low/a.h")',
        f"{TABLE_PAGE}: room ghost may use nobody, which is no room",
        f"{TABLE_PAGE}: room ghost holds no file",
        f"{TABLE_PAGE}: room up may use down, which is not below it in the table",
    ]
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "docs").mkdir()
        (root / TABLE_PAGE).write_text(table)
        for path, text in good.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        _, _, _, faults = check(root)
        if faults:
            print("a tree that keeps to its table was refused:", *faults, sep="\n  ")
            return 1
        (root / TABLE_PAGE).write_text(table + "| `ghost` | `src/ghost/` | | `nobody` |\n"
                                       + "| `up` | `src/up/` | | `down` |\n"
                                       + "| `down` | `src/down/` | | |\n")
        for path, text in bad.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        _, _, _, faults = check(root)
    missing = [want for want in expected if not any(f.startswith(want) for f in faults)]
    if missing or len(faults) != len(expected):
        print("crossings expected:", *expected, "found:", *faults, sep="\n  ")
        return 1
    print(f"the check finds each of {len(expected)} crossings and passes a tree without them")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1])))
