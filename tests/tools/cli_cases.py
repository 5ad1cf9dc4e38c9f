#!/usr/bin/env python3
"""End-to-end cases of the zurin program on the sample database.

Usage: cli_cases.py list                          the case names, one a line
       cli_cases.py ZURIN SAMPLE_DIR WORK setup   make the fixtures in WORK
       cli_cases.py ZURIN SAMPLE_DIR WORK CASE    run one case on them

Each case runs one command line and states its exit status and text that
must appear on stdout and on stderr; CTest runs each as its own test, after
one that makes the fixtures (broken files, a directory, a FIFO, deltas).
Every command runs with a time limit, so a command that blocks (on a FIFO,
say) fails its case instead of hanging the suite.
"""
import filecmp
import hashlib
import json
import os
import pty
import random
import re
import shutil
import struct
import subprocess
import sys
import zlib

# Listing needs no program and no fixtures: the names do not depend on them.
zurin, data, work = sys.argv[1:4] if len(sys.argv) > 4 else ("zurin", ".", ".")
db = os.path.join(data, "sample.zrnl")
source = os.path.join(data, "sample.zsig")


def path(name):
    return os.path.join(work, name)


def write(name, data_bytes):
    with open(path(name), "wb") as f:
        f.write(data_bytes)
    return path(name)


def make_fixtures():
    sample = open(db, "rb").read()
    write("empty.zrnl", b"")
    write("bfbrowser-7.src", b"bfbrowser-7")
    write("digests.txt", b"1032547698badcfe0123456789abcdef\n\n  9ad232139ab08217a6ef97d79e906944 \n")
    write("bad-digests.txt", b"1032547698badcfe0123456789abcdef\n\nnot-a-digest\n")
    write("short.zrnl", sample[:20])
    write("magic.zrnl", b"XXXX" + sample[4:])
    write("truncated.zrnl", sample[:200])
    damaged = bytearray(sample)
    damaged[100] ^= 0xFF
    write("damaged.zrnl", bytes(damaged))
    write("trailing.zrnl", sample + b"junk")
    # A name that would drive a terminal, and bytes that are not UTF-8.
    built_from_sample("hostile", "app 1000 10 100 Bluefin Browser\n",
                      'app 1000 10 100 "\\x1b[2J\\xff\\xfeBrowser!!"\n')
    os.mkdir(path("dir.zrnl"))
    os.mkfifo(path("fifo.zrnl"))
    shutil.copy(db, path("still.zrnl"))
    # Version 1.11 of the sample, its delta, and a delta for another version.
    text = open(source, encoding="utf-8").read()
    text = text.replace("version 1.10", "version 1.11")
    text = text.replace("app 3000 30 102 Tidewater Player",
                        "app 3000 30 102 Tidewater Player\napp 3001 30 102 Tidewater Studio")
    open(path("next.zsig"), "w", encoding="utf-8").write(text)
    run_ok([zurin, "build", path("next.zsig"), "-o", path("next.zrnl")])
    run_ok([zurin, "diff", db, path("next.zrnl"), "-o", path("to-1.11.zrnd")])
    run_ok([zurin, "diff", path("next.zrnl"), db, "-o", path("back-1.10.zrnd")])
    shutil.copy(path("next.zrnl"), path("live-1.11.zrnl"))
    run_ok([zurin, "keygen", "--unencrypted", "-q", "-o", path("mirror")])
    os.mkdir(path("mirror"))
    rng = random.Random(8)
    write("large.bin", rng.randbytes(3 << 20))
    with open(path("huge.bin"), "wb") as f:  # sparse: 64 MiB of zeros on no disk
        f.truncate(64 << 20)
    delta = bytearray(open(path("to-1.11.zrnd"), "rb").read())
    delta[40] ^= 0xFF
    write("damaged.zrnd", bytes(delta))
    make_producer_fixtures()
    # A sound delta (header, checksum, base version 1.10) made from another
    # file of version 1.10 than the sample.
    run_ok([zurin, "diff", path("same-version.zrnl"), path("next.zrnl"), "-o",
            path("other-1.10.zrnd")])
    # In a folder of its own, so that no other case's update leaves its
    # temporary files where this one looks.
    os.mkdir(path("other"))
    shutil.copy(db, path("other/live.zrnl"))
    shutil.move(path("other-1.10.zrnd"), path("other/other-1.10.zrnd"))
    # The two updates that write: a folder each, since a bulk patch's
    # temporary file lies in its delta folder, and two patches must not share
    # one at once.
    os.mkdir(path("forward"))
    shutil.copy(db, path("forward/live.zrnl"))
    shutil.copy(path("to-1.11.zrnd"), path("forward/to-1.11.zrnd"))
    os.mkdir(path("back"))
    shutil.copy(path("next.zrnl"), path("back/live.zrnl"))
    for name in ("back-1.10.zrnd", "damaged.zrnd"):
        shutil.copy(path(name), path("back/" + name))


def no_temporary_left():
    folder = path("other")
    left = [n for n in os.listdir(folder) if n.startswith(".zurin-update-") or n == "_delta_tmp"]
    return not left and filecmp.cmp(path("other/live.zrnl"), db, shallow=False)


def built_from_sample(name, line, replacement):
    """NAME.zrnl: the sample with one source line replaced, by zurin build."""
    text = open(source, encoding="utf-8").read()
    assert line in text
    open(path(name + ".zsig"), "w", encoding="utf-8").write(text.replace(line, replacement, 1))
    run_ok([zurin, "build", path(name + ".zsig"), "-o", path(name + ".zrnl")])


def stream_checksum(stream):
    """crc32_update from 0 over the bytes after the header, through zlib."""
    return zlib.crc32(stream, 0xFFFFFFFF) ^ 0xFFFFFFFF


def make_producer_fixtures():
    """Sources and databases for build, verify, dump and diff."""
    write("faults.zsig", b"version 1.2\nbogus 1\ncategory 1 Browsers\ncategory 1 Again\n"
                         b"app 5 9 0 Orphan # comment\nversion 1.3\nmember 4 1\n")
    write("comments.zsig", b"\xef\xbb\xbfversion 2.1  # the header\ncategory 1 C# tools\n")
    write("blank.zsig", b"# nothing but a comment\n\n")
    write("two-apps.zsig", b"app 1000 0 0 Browser\napp 1000 0 0 Browser again\n")
    write("many-faults.zsig", b"bogus\n" * 102)
    # A control character and a byte that is not UTF-8 in names, empty tables.
    write("odd.zsig", b"category 1 tab\x01bed \xff\napp 5 1 0 x\n")
    run_ok([zurin, "build", path("odd.zsig"), "-o", path("odd.zrnl")])
    # A category name that starts with a space, which only a quoted field keeps.
    built_from_sample("spaced", "category 10 Web browsers\n", 'category 10 " Web browser"\n')
    # Files that no writer makes, edited from the sample with the checksum
    # made right. Two application digests out of order: the file loads, and
    # lookups would miss.
    sample = open(db, "rb").read()
    at, records = 32, []
    while True:
        kind, size = struct.unpack_from("<HI", sample, at)
        records.append((kind, at))
        if kind == 0xFFFF:
            break
        at += 6 + (0 if kind == 0x8000 else size)
    digests = dict(records)[15] + 6
    swapped = bytearray(sample)
    swapped[digests:digests + 40] = sample[digests + 20:digests + 40] + sample[digests:digests + 20]
    swapped[16:20] = struct.pack("<I", stream_checksum(bytes(swapped[32:])))
    write("unsorted.zrnl", bytes(swapped))
    # A category name that fills its 64-byte field with no terminator: it
    # loads, but no source line keeps it.
    unterminated = bytearray(sample)
    at = sample.find(b"Web browsers\0")
    unterminated[at:at + 64] = b"W" * 64
    unterminated[16:20] = struct.pack("<I", stream_checksum(bytes(unterminated[32:])))
    write("unterminated.zrnl", bytes(unterminated))
    same = open(source, encoding="utf-8").read().replace("Bluefin Browser\n", "Bluefin Browser 2\n", 1)
    open(path("same-version.zsig"), "w", encoding="utf-8").write(same)
    run_ok([zurin, "build", path("same-version.zsig"), "-o", path("same-version.zrnl")])


def run_ok(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, timeout=30)


BROWSER = "1032547698badcfe0123456789abcdef"
FILES = os.path.join(data, "files")
BROWSER_INFO = ["--product", "Bluefin Browser", "--company", "Bluefin Labs",
                "--file-name", "bfbrowser.exe", "--file-version", "7.2",
                "--digest-source", "bfbrowser-7", "--key-hex", "42464237"]


def same_files(a, b):
    return lambda: filecmp.cmp(a.replace("{w}", work), b.replace("{w}", work), shallow=False)


def pretty_json(db_path):
    """dump --json is laid out as a whole document printed with an indent of two."""
    out = subprocess.run([zurin, "dump", db_path, "--json"], capture_output=True,
                         check=True).stdout.decode("utf-8")
    return out == json.dumps(json.loads(out), indent=2, ensure_ascii=False) + "\n"


def progress_bar_at_a_terminal():
    """identify of a 64 MiB file with stderr on a terminal draws its bar:
    bytes of bytes, in MiB."""
    leader, follower = pty.openpty()
    try:
        subprocess.run([zurin, "identify", db, path("huge.bin")], stdout=subprocess.DEVNULL,
                       stderr=follower, timeout=20)
    finally:
        os.close(follower)
    drawn = b""
    try:
        while chunk := os.read(leader, 1 << 16):
            drawn += chunk
    except OSError:  # the terminal's other side is closed: all is read
        pass
    os.close(leader)
    return b"hashing " in drawn and b" MiB of 64.0 MiB" in drawn


def large_md5():
    return hashlib.md5(open(path("large.bin"), "rb").read()).hexdigest()
SUBJECT = "CN=Bluefin Labs, O=Bluefin Labs"

# (name, arguments, exit status, text on stdout, text on stderr)
CASES = [
    # Conventions of every subcommand.
    ("help", ["--help"], 0, "Subcommands:", None),
    ("version flag", ["--version"], 0, "zurin 1.", None),
    ("subcommand help", ["info", "--help"], 0, "Usage: zurin info", None),
    ("no subcommand", [], 2, None, "Try 'zurin --help'"),
    ("unknown subcommand", ["frobnicate"], 2, None, "'frobnicate' is not a zurin subcommand\n"),
    ("unknown subcommand, a typo", ["verfy", db], 2, None,
     "'verfy' is not a zurin subcommand; did you mean 'verify'?"),
    ("unknown subcommand, two letters swapped", ["scna", db], 2, None,
     "'scna' is not a zurin subcommand; did you mean 'scan'?"),
    ("unknown subcommand, the start of several", ["ver", db], 2, None,
     "did you mean one of 'verify', 'version' or 'versioninfo'?"),
    ("help of a subcommand", ["help", "info"], 0, "Usage: zurin info [OPTIONS] DB", None),
    ("help of the program", ["help"], 0, "Subcommands:", None),
    ("help of an unknown subcommand", ["help", "lokup"], 2, None,
     "'lokup' is not a zurin subcommand; did you mean 'lookup'?"),
    ("missing argument", ["info"], 2, None, "DB is required"),
    ("extra argument", ["info", db, "x"], 2, None, "unexpected argument: x\nTry 'zurin info --help'"),
    ("unknown option", ["info", "--bogus", db], 2, None, "unknown option '--bogus'\n"),
    ("unknown option, a typo", ["info", "--jsn", db], 2, None,
     "unknown option '--jsn'; did you mean '--json'?"),
    ("option given twice", ["publish", "--key", "a", "--key", "b", "m", "n"], 2, None,
     "--key is given 2 times; it takes one value"),
    ("option value of another type", ["publish", "--key", "a", "--keep", "-1", "m", "n"], 2, None,
     "--keep: '-1' is not a whole number (0 or more)"),
    ("option value out of its range", ["scan", "-j", "0", db, "."], 2, None,
     "--jobs: '0' is not from 1 to 1024"),
    ("option value below its least", ["build", "--max-faults", "-1", db, "-o", "x"], 2, None,
     "--max-faults: '-1' is below 0\n"),
    ("option without its value", ["fetch", "--key", "k", "s", "--mirror"], 2, None,
     "--mirror needs a value"),

    # info
    ("info", ["info", db], 0, "signature version    1.10", None),
    ("info tables", ["info", db], 0, "version rules            25           3", None),
    ("info json", ["info", db, "--json"], 0, '"apps": 5', None),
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

    ("list hostile names", ["list", "{w}/hostile.zrnl", "apps"], 0, "1000  \\x1b[2J", None),
    ("list hostile names json", ["list", "{w}/hostile.zrnl", "apps", "--json"], 0,
     '"name": "\\u001b[2J', None),

    # lookup
    ("lookup", ["lookup", db, BROWSER], 0, "Bluefin Browser  Web browsers  Bluefin Labs", None),
    ("lookup miss", ["lookup", db, BROWSER, "0" * 32], 1, "(not found)", None),
    ("lookup json", ["lookup", db, BROWSER, "--json"], 0, '"group": {', None),
    ("lookup bad digest", ["lookup", db, "12345"], 2, None,
     "'12345' is not a file digest (32 hex digits)"),
    ("lookup digests from stdin", ["lookup", db, "-", "0" * 32], 1,
     "9ad232139ab08217a6ef97d79e906944  2000    Quarry Writer", None, None, "{w}/digests.txt"),
    ("lookup a bad digest from stdin", ["lookup", db, "-"], 3, None,
     "-:3: 'not-a-digest' is not a file digest (32 hex digits)", None, "{w}/bad-digests.txt"),
    ("lookup stdin twice", ["lookup", db, "-", "-"], 2, None, "can be read only once"),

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

    # identify
    ("identify", ["identify", db, f"{FILES}/bfbrowser-7.2.sample", f"{FILES}/qwriter-5.0.sample"],
     0, "9ad232139ab08217a6ef97d79e906944  2000    Quarry Writer", None),
    ("identify unknown", ["identify", db, f"{FILES}/unknown.sample"], 1, "(unidentified)", None),
    ("identify large file", ["identify", db, "{w}/large.bin", "--json"], 1, "{large_md5}", None),
    ("identify shows a progress bar at a terminal", ["identify", db, "{w}/huge.bin"], 1,
     "(unidentified)", None, progress_bar_at_a_terminal),
    ("identify stdin", ["identify", db, "-"], 0, "Tidewater Player", None,
     None, f"{FILES}/tidewater-3.1.sample"),
    ("identify an empty file", ["identify", db, "{w}/empty.zrnl"], 1,
     "d41d8cd98f00b204e9800998ecf8427e", None),
    ("identify goes on past a bad file",
     ["identify", db, "{w}/fifo.zrnl", f"{FILES}/qwriter-5.0.sample"], 3, "Quarry Writer",
     "fifo.zrnl: is a FIFO, not a regular file"),
    ("identify a directory", ["identify", db, "{w}/dir.zrnl"], 3, None, "is a directory"),

    # versioninfo
    ("versioninfo", ["versioninfo", db] + BROWSER_INFO, 0,
     "Bluefin Browser (id 1000, category Web browsers, vendor Bluefin Labs)", None),
    ("versioninfo explain", ["versioninfo", db, "--explain"] + BROWSER_INFO, 0,
     "choice         the last survivor, rule 1", None),
    ("versioninfo explain rejection",
     ["versioninfo", db, "--explain"] + BROWSER_INFO[:7] + ["7.3"] + BROWSER_INFO[8:], 0,
     "rule 1         rejected: wants file version id 1, matched 0", None),
    ("versioninfo explain json", ["versioninfo", db, "--explain", "--json"] + BROWSER_INFO, 0,
     '"survivors": [', None),
    ("versioninfo unknown digest",
     ["versioninfo", db, "--explain", "--digest-source", "nothing"], 1,
     "no entry of the table", None),
    ("versioninfo source file", ["versioninfo", db, "--company", "Bluefin Labs",
                                 "--digest-source-file", "{w}/bfbrowser-7.src"], 0,
     "Bluefin Browser", None),
    ("versioninfo missing source file",
     ["versioninfo", db, "--digest-source-file", "{w}/nothing"], 3, None,
     "nothing: no such file"),
    ("versioninfo no digest source", ["versioninfo", db, "--company", "x"], 2, None,
     "--digest-source, --digest-source-file or --file is required"),
    ("versioninfo both digest sources",
     ["versioninfo", db, "--digest-source", "a", "--digest-source-file", "b"], 2, None,
     "--digest-source and --digest-source-file cannot be given together"),
    ("versioninfo bad key", ["versioninfo", db, "--digest-source", "a", "--key-hex", "4Z"], 2,
     None, "is not an even number of hex digits"),
    ("versioninfo long key", ["versioninfo", db, "--digest-source", "a", "--key-hex", "00" * 21],
     2, None, "holds 21 bytes; a stored key has 20"),

    # patch
    ("patch", ["patch", db, "{w}/to-1.11.zrnd", "{w}/patched.zrnl"], 0, "patched", None,
     same_files("{w}/patched.zrnl", "{w}/next.zrnl")),
    ("patch with a delta for another version",
     ["patch", db, "{w}/back-1.10.zrnd", "{w}/out.zrnl"], 3, None,
     "back-1.10.zrnd: a delta made for version 1.11 while " + db + " is 1.10"),
    ("patch with a damaged delta", ["patch", db, "{w}/damaged.zrnd", "{w}/out.zrnl"], 3, None,
     "damaged.zrnd: damaged (checksum stored"),
    ("patch with a signature file as delta", ["patch", db, db, "{w}/out.zrnl"], 3, None,
     "not a delta file"),
    ("patch a damaged file", ["patch", "{w}/damaged.zrnl", "{w}/to-1.11.zrnd", "{w}/out.zrnl"],
     3, None, "damaged.zrnl: damaged (checksum stored"),
    ("patch a file with trailing bytes",
     ["patch", "{w}/trailing.zrnl", "{w}/to-1.11.zrnd", "{w}/out.zrnl"], 3, None,
     "4 bytes after the end record fail the whole-file checksum"),
    ("patch onto an input", ["patch", "{w}/still.zrnl", "{w}/to-1.11.zrnd", "{w}/still.zrnl"],
     2, None, "is one of the input files"),
    ("patch into a missing folder", ["patch", db, "{w}/to-1.11.zrnd", "{w}/no/out.zrnl"], 3,
     None, "out.zrnl: cannot be written"),
    ("patch a FIFO", ["patch", "{w}/fifo.zrnl", "{w}/to-1.11.zrnd", "{w}/out.zrnl"], 3, None,
     "is a FIFO"),

    # update: each case patches a copy of its own, so that they run in any order.
    ("update", ["update", "{w}/forward/live.zrnl", "{w}/forward", "to-1.11.zrnd"], 0,
     "applied to-1.11.zrnd: 1.10 -> 1.11", None,
     same_files("{w}/forward/live.zrnl", "{w}/next.zrnl")),
    ("update applied twice", ["update", "{w}/live-1.11.zrnl", "{w}", "to-1.11.zrnd"], 3, None,
     "to-1.11.zrnd: a delta made for version 1.10 while {w}/live-1.11.zrnl is 1.11; "
     "{w}/live-1.11.zrnl holds version 1.11, 0 of 1 deltas applied",
     same_files("{w}/live-1.11.zrnl", "{w}/next.zrnl")),
    ("update stops at the failing delta",
     ["update", "{w}/back/live.zrnl", "{w}/back", "back-1.10.zrnd", "damaged.zrnd"], 3,
     "applied back-1.10.zrnd: 1.11 -> 1.10", "damaged.zrnd: damaged (checksum stored",
     same_files("{w}/back/live.zrnl", db)),
    ("update with a sound delta made from another file",
     ["update", "{w}/other/live.zrnl", "{w}/other", "other-1.10.zrnd"], 3, None,
     "other-1.10.zrnd: its", no_temporary_left),
    ("update with a missing delta", ["update", "{w}/still.zrnl", "{w}", "none.zrnd"], 3, None,
     "none.zrnd: no such file"),
    ("update with a path as name", ["update", "{w}/still.zrnl", "{w}", "a/b"], 2, None,
     "'a/b' is not a file name inside DIR"),
    ("update a directory", ["update", "{w}/dir.zrnl", "{w}", "to-1.11.zrnd"], 3, None,
     "is a directory"),
]

# keygen, publish and fetch read their inputs as every command does: a FIFO
# is refused at once, never waited on; and what the command line asks that
# no fetch can do is a usage error before anything changes.
NOWHERE = "http://127.0.0.1:9"
CASES += [
    ("publish a FIFO", ["publish", "--key", "{w}/mirror.key", "{w}/mirror", "{w}/fifo.zrnl"], 3,
     None, "fifo.zrnl: is a FIFO, not a regular file"),
    ("publish with a FIFO as key", ["publish", "--key", "{w}/fifo.zrnl", "{w}/mirror", db], 3,
     None, "fifo.zrnl: is a FIFO, not a regular file"),
    ("publish a missing file", ["publish", "--key", "{w}/mirror.key", "{w}/mirror", "{w}/none"],
     3, None, "none: no such file"),
    ("publish nothing to an empty mirror", ["publish", "--key", "{w}/mirror.key", "{w}/mirror"],
     2, None, "holds no index to sign again"),
    ("publish with a bad duration",
     ["publish", "--key", "{w}/mirror.key", "--valid-for", "7", "{w}/mirror", db], 2, None,
     "--valid-for '7' is not a duration"),
    ("fetch with a FIFO as key", ["fetch", "--mirror", NOWHERE, "--key", "{w}/fifo.zrnl",
                                  "{w}/x.zrnl"], 3, None, "fifo.zrnl: is a FIFO"),
    ("fetch into a FIFO", ["fetch", "--mirror", NOWHERE, "--key", "{w}/mirror.pub",
                           "{w}/fifo.zrnl"], 3, None, "fifo.zrnl: is a FIFO"),
    ("fetch with a missing key", ["fetch", "--mirror", NOWHERE, "--key", "{w}/none.pub",
                                  "{w}/x.zrnl"], 3, None, "none.pub: no such file"),
    ("fetch from ftp", ["fetch", "--mirror", "ftp://127.0.0.1/z", "--key", "{w}/mirror.pub",
                        "{w}/x.zrnl"], 2, None, "is not an http://, https:// or file:// URL"),
    # Without a scheme a mirror is a folder, here one that is not there.
    # (Its own SIG: this run gets as far as SIG's lock, which the cases on
    # x.zrnl check was never made.)
    ("fetch from no scheme", ["fetch", "--mirror", "mirror.example/z", "--key",
                              "{w}/mirror.pub", "{w}/folder-mirror.zrnl"], 3, None,
     "mirror.example/z/index.json: no such file"),
    ("fetch with an empty --exec", ["fetch", "--mirror", NOWHERE, "--key", "{w}/mirror.pub",
                                    "--exec", " ", "{w}/x.zrnl"], 2, None, "empty command",
     lambda: not os.path.exists(path("x.zrnl.lock"))),
    ("fetch with an unusable --exec", ["fetch", "--mirror", NOWHERE, "--key", "{w}/mirror.pub",
                                       "--exec", "no-such-program-here x", "{w}/x.zrnl"], 2,
     None, "no-such-program-here: no such program in PATH"),
    ("fetch with a negative timeout", ["fetch", "--mirror", NOWHERE, "--key", "{w}/mirror.pub",
                                       "--timeout", "-1", "{w}/x.zrnl"], 2, None,
     "--timeout: '-1' is below 1"),
    ("fetch with negative retries", ["fetch", "--mirror", NOWHERE, "--key", "{w}/mirror.pub",
                                     "--retries", "-1", "{w}/x.zrnl"], 2, None,
     "--retries: '-1' is below 0"),
    ("fetch --json failure", ["fetch", "--mirror", NOWHERE, "--key", "{w}/mirror.pub", "--json",
                              "--retries", "0", "{w}/json.zrnl"], 3, '"result":"failed"', None),
]

# build, verify, dump, diff: the producer's subcommands.
CASES += [
    ("build", ["build", source, "-o", "{w}/built.zrnl"], 0, "built.zrnl: 2998 bytes, version 1.10",
     None, same_files("{w}/built.zrnl", db)),
    ("build reports every fault with its line", ["build", "{w}/faults.zsig", "-o", "{w}/f.zrnl"],
     3, None, "faults.zsig:2: unknown directive 'bogus'\n"
     "{w}/faults.zsig:4: duplicate category id 1 (first at line 3)\n"
     "{w}/faults.zsig:5: application 5 names category 9, which is not defined\n"
     "{w}/faults.zsig:6: a second 'version' line (the first is line 1)\n"
     "{w}/faults.zsig:7: group entry 1 (group 4) is beyond the group count (0): it is never read\n"
     "{w}/faults.zsig:7: group entry names group 4, which is not defined\n"
     "zurin: {w}/faults.zsig: 6 faults; nothing written",
     lambda: not os.path.exists(path("f.zrnl"))),
    ("build refuses a repeated application id", ["build", "{w}/two-apps.zsig", "-o", "{w}/t.zrnl"],
     3, None, "two-apps.zsig:2: duplicate application id 1000 (first at line 1)\n"
     "zurin: {w}/two-apps.zsig: 1 fault; nothing written",
     lambda: not os.path.exists(path("t.zrnl"))),
    ("build caps the faults it lists",
     ["build", "{w}/faults.zsig", "-o", "{w}/f.zrnl", "--max-faults", "2"], 3, None,
     "{w}/faults.zsig:4: duplicate category id 1 (first at line 3)\nand 4 more\n"
     "zurin: {w}/faults.zsig: 6 faults; nothing written"),
    ("build from stdin", ["build", "-", "-o", "{w}/stdin.zrnl"], 0, "stdin.zrnl: 2998 bytes",
     None, same_files("{w}/stdin.zrnl", db), source),
    ("build from stdin reports faults by line", ["build", "-", "-o", "{w}/f-stdin.zrnl"], 3,
     None, "-:2: unknown directive 'bogus'", lambda: not os.path.exists(path("f-stdin.zrnl")),
     "{w}/faults.zsig"),
    ("build lists 100 faults unless told", ["build", "{w}/many-faults.zsig", "-o", "{w}/m.zrnl"],
     3, None, "many-faults.zsig:100: unknown directive 'bogus'\nand 2 more\n"
     "zurin: {w}/many-faults.zsig: 102 faults; nothing written"),
    ("build lists every fault with --max-faults 0",
     ["build", "{w}/many-faults.zsig", "-o", "{w}/m.zrnl", "--max-faults", "0"], 3, None,
     "many-faults.zsig:102: unknown directive 'bogus'\nzurin: {w}/many-faults.zsig: 102 faults"),
    ("build skips a byte-order mark and comments", ["build", "{w}/comments.zsig", "-o",
                                                    "{w}/c.zrnl"], 0, "version 2.1", None),
    ("build an empty source", ["build", "{w}/empty.zrnl", "-o", "{w}/e.zrnl"], 3, None,
     "empty.zrnl: holds no directives"),
    ("build a source of comments", ["build", "{w}/blank.zsig", "-o", "{w}/e.zrnl"], 3, None,
     "blank.zsig: holds no directives"),
    ("build a directory", ["build", "{w}/dir.zrnl", "-o", "{w}/e.zrnl"], 3, None,
     "dir.zrnl: is a directory"),
    ("build a FIFO", ["build", "{w}/fifo.zrnl", "-o", "{w}/e.zrnl"], 3, None, "is a FIFO"),
    ("build a missing source", ["build", "{w}/none.zsig", "-o", "{w}/e.zrnl"], 3, None,
     "none.zsig: no such file"),
    ("build without an output", ["build", source], 2, None, "--output is required"),
    ("build onto its source", ["build", "{w}/next.zsig", "-o", "{w}/next.zsig"], 2, None,
     "next.zsig: is one of the input files"),
    ("build into a missing folder", ["build", source, "-o", "{w}/no/x.zrnl"], 3, None,
     "x.zrnl: cannot be written: its directory does not exist"),

    ("verify", ["verify", db, "{w}/next.zrnl"], 0, "next.zrnl: ok (version 1.11, 17 records)",
     None),
    ("verify json", ["verify", db, "--json"], 0, '"status": "ok"', None),
    ("verify an unsorted digest table", ["verify", "{w}/unsorted.zrnl"], 1,
     "application digests entry 1 at offset", None),
    ("verify says why lookups miss", ["verify", "{w}/unsorted.zrnl"], 1,
     "the table must ascend, or lookups miss", None),
    ("verify bytes after the end", ["verify", "{w}/trailing.zrnl"], 1,
     "4 bytes after the end record: the loader ignores them, but patching checks the whole "
     "file and refuses it", None),
    ("verify a truncated file", ["verify", "{w}/truncated.zrnl"], 1,
     "truncated.zrnl: the loader refuses it: ends inside record type", None),
    ("verify a damaged file", ["verify", "{w}/damaged.zrnl"], 1,
     "the loader refuses it: damaged (checksum stored 0x", None),
    ("verify an empty file", ["verify", "{w}/empty.zrnl"], 1, "the loader refuses it: empty",
     None),
    ("verify goes on past a missing file", ["verify", "{w}/none.zrnl", db], 3,
     "sample.zrnl: ok", "none.zrnl: no such file"),
    ("verify a FIFO", ["verify", "{w}/fifo.zrnl"], 3, None, "is a FIFO"),
    ("verify a directory", ["verify", "{w}/dir.zrnl"], 3, None, "is a directory"),

    ("dump", ["dump", db], 0, "app 1000 10 100 Bluefin Browser", None),
    ("dump digests as stored", ["dump", db], 0, "trusted-subject-md5 100 ", None),
    ("dump, then build", ["dump", db, "-o", "{w}/dumped.zsig"], 0, None, None,
     lambda: subprocess.run([zurin, "build", path("dumped.zsig"), "-o", path("rebuilt.zrnl")],
                            capture_output=True).returncode == 0
     and filecmp.cmp(path("rebuilt.zrnl"), db, shallow=False)),
    ("dump json", ["dump", db, "--json"], 0, '"version_rules": [', None, lambda: pretty_json(db)),
    ("dump json of odd names and empty tables", ["dump", "{w}/odd.zrnl", "--json"], 0,
     '"name": "tab\\u0001bed \ufffd"', None, lambda: pretty_json(path("odd.zrnl"))),
    ("dump quotes a name with a leading space", ["dump", "{w}/spaced.zrnl", "-o",
                                                 "{w}/spaced.zsig"], 0, None, None,
     lambda: '\ncategory 10 " Web browser"\n' in open(path("spaced.zsig")).read()
     and subprocess.run([zurin, "build", path("spaced.zsig"), "-o", path("spaced-again.zrnl")],
                        capture_output=True).returncode == 0
     and filecmp.cmp(path("spaced-again.zrnl"), path("spaced.zrnl"), shallow=False)),
    ("dump a name no source keeps", ["dump", "{w}/unterminated.zrnl"], 0,
     "category 10 " + "W" * 64,
     "the name fills its field with no terminator: no source line keeps it"),
    ("dump a truncated file", ["dump", "{w}/truncated.zrnl"], 3, None, "ends inside record type"),
    ("dump a FIFO", ["dump", "{w}/fifo.zrnl"], 3, None, "is a FIFO"),

    ("diff", ["diff", db, "{w}/next.zrnl", "-o", "{w}/d.zrnd"], 0,
     "from version 1.10 to 1.11", None,
     lambda: subprocess.run([zurin, "patch", db, path("d.zrnd"), path("dp.zrnl")],
                            capture_output=True).returncode == 0
     and filecmp.cmp(path("dp.zrnl"), path("next.zrnl"), shallow=False)),
    ("diff to the same version", ["diff", db, "{w}/same-version.zrnl", "-o", "{w}/s.zrnd"], 0,
     None, "is version 1.10, not above"),
    ("diff from a damaged file", ["diff", "{w}/damaged.zrnl", db, "-o", "{w}/x.zrnd"], 3, None,
     "damaged.zrnl: damaged (checksum stored"),
    ("diff from trailing bytes", ["diff", "{w}/trailing.zrnl", db, "-o", "{w}/x.zrnd"], 3, None,
     "fail the whole-file checksum"),
    ("diff to a truncated file", ["diff", db, "{w}/truncated.zrnl", "-o", "{w}/x.zrnd"], 3, None,
     "truncated.zrnl: ends inside record type"),
    ("diff to a source", ["diff", db, source, "-o", "{w}/x.zrnd"], 3, None,
     "not a signature file"),
    ("diff onto an input", ["diff", "{w}/still.zrnl", db, "-o", "{w}/still.zrnl"], 2, None,
     "is one of the input files"),
    ("diff without an output", ["diff", db, db], 2, None, "--output is required"),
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
                ["trusted", "{f}", SUBJECT], ["version"],
                ["identify", "{f}", f"{FILES}/unknown.sample"],
                ["versioninfo", "{f}", "--digest-source", "x"],
                ["patch", "{f}", "{w}/to-1.11.zrnd", "{w}/out.zrnl"],
                ["dump"], ["diff", "{f}", db, "-o", "{w}/x.zrnd"]):
    for bad, message in BAD_FILES:
        args = [a.replace("{f}", bad) for a in command]
        if "{f}" not in command:
            args.append(bad)
        if command == ["version"] and bad in ("{w}/magic.zrnl",):
            message = "neither a signature file nor a delta file"
        CASES.append((f"{command[0]} {os.path.basename(bad)}", args, 3, None, message))


def case_id(name):
    """The CTest name of a case: its words joined by underscores."""
    return re.sub(r"[^A-Za-z0-9.-]+", "_", name).strip("_")


def run_case(name, args, status, out_text, err_text, check=None, stdin_file=None):
    """The problems of one case, an empty list when it passes."""
    stdin = open(stdin_file.replace("{w}", work), "rb").read() if stdin_file else b""
    argv = [zurin] + [a.replace("{w}", work) for a in args]
    if out_text == "{large_md5}":
        out_text = large_md5()
    try:
        p = subprocess.run(argv, capture_output=True, input=stdin, timeout=20)
    except subprocess.TimeoutExpired:
        return [f"timed out: {argv}"]
    stdout = p.stdout.decode(errors="replace")
    stderr = p.stderr.decode(errors="replace")
    problems = []
    if p.returncode != status:
        problems.append(f"exit status {p.returncode}, wanted {status}")
    if out_text is not None and out_text.replace("{w}", work) not in stdout:
        problems.append(f"stdout lacks {out_text!r}")
    if err_text is not None and err_text.replace("{w}", work) not in stderr:
        problems.append(f"stderr lacks {err_text!r}")
    if status == 2 and stderr.count("\n") != 2:
        problems.append("a usage error is one line and the pointer to --help")
    if check is not None and not check():
        problems.append("the files it wrote are not what they should be")
    if problems:
        problems.append(f"$ {' '.join(argv)}\n  stdout: {stdout!r}\n  stderr: {stderr!r}")
    return problems


def main():
    cases = {case_id(c[0]): c for c in CASES}
    assert len(cases) == len(CASES), "two cases have one name"
    if sys.argv[1:] == ["list"]:
        print("\n".join(cases))
        return 0
    what = sys.argv[4]
    if what == "setup":
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        make_fixtures()
        return 0
    name, *row = cases[what]
    problems = run_case(name, *row)
    print("\n".join(problems) if problems else f"{name}: passes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
