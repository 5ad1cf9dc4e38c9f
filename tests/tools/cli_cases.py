#!/usr/bin/env python3
"""End-to-end cases of the zurin program on the sample database.

Usage: cli_cases.py ZURIN ZURIN_MAKE SAMPLE_DIR

Each case runs one command line and states its exit status and text that
must appear on stdout and on stderr. Fixtures (broken files, a directory, a
FIFO, deltas) are made in a scratch directory first. Every command runs with
a time limit, so a command that blocks (on a FIFO, say) fails its case
instead of hanging the suite.
"""
import os
import shutil
import subprocess
import sys
import tempfile

zurin, make, data = sys.argv[1:4]
db = os.path.join(data, "sample.zrnl")
source = os.path.join(data, "sample.zsig")
work = tempfile.mkdtemp(prefix="zurin-cli-")


def path(name):
    return os.path.join(work, name)


def write(name, data_bytes):
    with open(path(name), "wb") as f:
        f.write(data_bytes)
    return path(name)


def make_fixtures():
    sample = open(db, "rb").read()
    write("empty.zrnl", b"")
    write("short.zrnl", sample[:20])
    write("magic.zrnl", b"XXXX" + sample[4:])
    write("truncated.zrnl", sample[:200])
    damaged = bytearray(sample)
    damaged[100] ^= 0xFF
    write("damaged.zrnl", bytes(damaged))
    write("trailing.zrnl", sample + b"junk")
    os.mkdir(path("dir.zrnl"))
    os.mkfifo(path("fifo.zrnl"))
    shutil.copy(db, path("live.zrnl"))
    # Version 1.11 of the sample, its delta, and a delta for another version.
    text = open(source, encoding="utf-8").read()
    text = text.replace("version 1.10", "version 1.11")
    text = text.replace("app 3000 30 102 Tidewater Player",
                        "app 3000 30 102 Tidewater Player\napp 3001 30 102 Tidewater Studio")
    open(path("next.zsig"), "w", encoding="utf-8").write(text)
    run_ok([make, "signature", path("next.zsig"), path("next.zrnl")])
    run_ok([make, "delta", db, path("next.zrnl"), path("to-1.11.zrnd")])
    run_ok([make, "delta", path("next.zrnl"), db, path("back-1.10.zrnd")])
    delta = bytearray(open(path("to-1.11.zrnd"), "rb").read())
    delta[40] ^= 0xFF
    write("damaged.zrnd", bytes(delta))


def run_ok(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, timeout=30)


BROWSER = "1032547698badcfe0123456789abcdef"
SUBJECT = "CN=Bluefin Labs, O=Bluefin Labs"

# (name, arguments, exit status, text on stdout, text on stderr)
CASES = [
    # Conventions of every subcommand.
    ("help", ["--help"], 0, "Subcommands:", None),
    ("version flag", ["--version"], 0, "zurin 1.", None),
    ("subcommand help", ["info", "--help"], 0, "Usage: zurin info", None),
    ("no subcommand", [], 2, None, "Try 'zurin --help'"),
    ("unknown subcommand", ["frobnicate"], 2, None, "'frobnicate' is not a zurin subcommand"),
    ("missing argument", ["info"], 2, None, "DB is required"),
    ("extra argument", ["info", db, "x"], 2, None, "Try 'zurin info --help'"),

    # info
    ("info", ["info", db], 0, "signature version    1.10", None),
    ("info tables", ["info", db], 0, "version rules            25           3", None),
    ("info json", ["info", db, "--json"], 0, '"applications": 5', None),
    ("info trailing bytes", ["info", "{w}/trailing.zrnl"], 0,
     "4 bytes after the end record", None),

    # list
    ("list apps", ["list", db, "apps"], 0,
     "1000  Bluefin Browser   Web browsers     Bluefin Labs", None),
    ("list apps header", ["list", db, "apps"], 0, "ID    NAME", None),
    ("list categories", ["list", db, "categories"], 0, "20  Word processors  Office", None),
    ("list groups", ["list", db, "groups"], 0, "3   Multimedia", None),
    ("list vendors json", ["list", db, "vendors", "--json"], 0, '"name": "Tidewater Audio"',
     None),
    ("list trusted vendors", ["list", db, "trusted-vendors"], 0, "101  Quarry Works", None),
    ("list unknown table", ["list", db, "colours"], 2, None, "colours not in"),

    # lookup
    ("lookup", ["lookup", db, BROWSER], 0, "Bluefin Browser  Web browsers  Bluefin Labs", None),
    ("lookup miss", ["lookup", db, BROWSER, "0" * 32], 1, "(not found)", None),
    ("lookup json", ["lookup", db, BROWSER, "--json"], 0, '"group": {', None),
    ("lookup bad digest", ["lookup", db, "12345"], 2, None,
     "'12345' is not a file digest (32 hex digits)"),

    # trusted
    ("trusted", ["trusted", db, SUBJECT], 0, "trusted: Bluefin Labs (trusted vendor 100)", None),
    ("not trusted", ["trusted", db, SUBJECT.lower()], 1, "not trusted", None),
    ("trusted json", ["trusted", db, SUBJECT, "--json"], 0, '"trusted": true', None),

    # version
    ("version", ["version", db], 0, "version              1.10", None),
    ("version of a delta", ["version", "{w}/to-1.11.zrnd"], 0, "base version  1.10", None),
    ("version json", ["version", db, "--json"], 0, '"trusted_vendor_version"', None),
    ("version of a source", ["version", source], 3, None,
     "neither a signature file nor a delta file"),
    ("version of a damaged delta", ["version", "{w}/damaged.zrnd"], 3, None,
     "damaged (checksum stored"),
]

# Every command that opens a database refuses bad files with the reason.
BAD_FILES = [
    ("/nonexistent/x.zrnl", "/nonexistent/x.zrnl: no such file"),
    ("{w}/dir.zrnl", "dir.zrnl: is a directory"),
    ("{w}/fifo.zrnl", "fifo.zrnl: is a FIFO, not a regular file"),
    ("{w}/empty.zrnl", "empty.zrnl: empty"),
    ("{w}/short.zrnl", "shorter than the 32-byte header (20 bytes)"),
    ("{w}/magic.zrnl", "not a signature file (magic \"XXXX\")"),
    ("{w}/truncated.zrnl", "ends inside record type"),
    ("{w}/damaged.zrnl", "damaged (checksum stored 0x"),
]
for command in (["info"], ["list", "{f}", "apps"], ["lookup", "{f}", BROWSER],
                ["trusted", "{f}", SUBJECT], ["version"]):
    for bad, message in BAD_FILES:
        args = [a.replace("{f}", bad) for a in command]
        if "{f}" not in command:
            args.append(bad)
        if command == ["version"] and bad in ("{w}/magic.zrnl",):
            message = "neither a signature file nor a delta file"
        CASES.append((f"{command[0]} {os.path.basename(bad)}", args, 3, None, message))


def main():
    make_fixtures()
    failures = 0
    for name, args, status, out_text, err_text in CASES:
        argv = [zurin] + [a.replace("{w}", work) for a in args]
        try:
            p = subprocess.run(argv, capture_output=True, text=True, timeout=20,
                               errors="replace")
        except subprocess.TimeoutExpired:
            print(f"FAIL {name}: timed out: {argv}")
            failures += 1
            continue
        problems = []
        if p.returncode != status:
            problems.append(f"exit status {p.returncode}, wanted {status}")
        if out_text is not None and out_text.replace("{w}", work) not in p.stdout:
            problems.append(f"stdout lacks {out_text!r}")
        if err_text is not None and err_text.replace("{w}", work) not in p.stderr:
            problems.append(f"stderr lacks {err_text!r}")
        if status == 2 and p.stderr.count("\n") != 2:
            problems.append("a usage error is one line and the pointer to --help")
        if problems:
            failures += 1
            print(f"FAIL {name}: {'; '.join(problems)}\n  $ {' '.join(argv)}\n"
                  f"  stdout: {p.stdout!r}\n  stderr: {p.stderr!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases pass")
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
