#!/usr/bin/env python3
"""Every line the daemon writes to its log is listed in ombrelay(8).

Takes the words each log call of src/ starts with (the literal text before
any value it names) and checks that the manual's text holds them, so that a
new log line cannot be added without saying there what it means.
Usage: log_lines_listed.py SOURCE_DIR
"""
import pathlib
import re
import sys

LOG_CALL = re.compile(r'\b(?:error|error2|error2n|error3n)\(\s*(?:std::string\()?"((?:[^"\\]|\\.)*)"')
# Trace lines are written only with the debug switch on, which nothing sets.
TRACE_ONLY = {"1 sec"}


def manual_text(page: pathlib.Path) -> str:
    lines = []
    for line in page.read_text().splitlines():
        if line.startswith(".\\\""):
            continue
        # Macros that set text in a font keep their words.
        words = re.match(r"^\.(?:B|I|BI|IB|BR|RB|IR|RI|TQ|TP)\b\s*(.*)$", line)
        if words:
            line = words.group(1)
        elif line.startswith("."):
            continue
        line = line.replace('" "', "").replace('"', "")
        lines.append(line)
    text = " ".join(lines)
    for roff, plain in ((r"\-", "-"), (r"\(aq", "'"), (r"\e", "\\"), (r"\&", "")):
        text = text.replace(roff, plain)
    text = re.sub(r"\\f[BIRP]", "", text)
    return re.sub(r"\s+", " ", text)


def main() -> int:
    source = pathlib.Path(sys.argv[1])
    manual = manual_text(source / "docs/man/ombrelay.8")
    missing = []
    for path in sorted((source / "src").rglob("*.cpp")):
        for words in LOG_CALL.findall(path.read_text()):
            words = words.replace('\\"', '"')
            if words in TRACE_ONLY or not words.strip():
                continue
            if " ".join(words.split()) not in manual:
                missing.append(f"{path.relative_to(source)}: {words!r}")
    for line in missing:
        print(f"not in ombrelay(8): {line}")
    if missing:
        return 1
    print("every log line of src/ is in ombrelay(8)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
