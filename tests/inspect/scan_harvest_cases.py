#!/usr/bin/env python3
"""zurin harvest and zurin scan end to end, on the Windows fixtures.

Usage: scan_harvest_cases.py ZURIN FIXTURE_DIR SAMPLE_DIR

The producer harvests some of the fixtures into a copy of the sample
source, builds it, and the host scans: every harvested program is named,
a later build and a copy changed outside its resources are named by their
version information, and the outputs (table, JSON, CycloneDX) say so.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

zurin, fixtures, sample = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="zurin-scan-")
failures = []
passed = 0


def run(*args, status=None, timeout=60):
    try:
        out = subprocess.run([zurin, *args], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{' '.join(args)}: still running after {timeout} s")
    if status is not None and out.returncode != status:
        raise AssertionError(f"{' '.join(args)}: exit {out.returncode}, wanted {status}\n"
                             f"{out.stdout}{out.stderr}")
    return out


def case(name):
    def wrap(fn):
        global passed
        try:
            fn()
            passed += 1
        except AssertionError as e:
            failures.append(name)
            print(f"FAIL {name}: {e}")
        return fn
    return wrap


def fixture(name):
    return os.path.join(fixtures, name)


def scan_json(db, *paths, status=None):
    return {os.path.basename(r["file"]): r
            for r in json.loads(run("scan", "--json", db, *paths, status=status).stdout)}


def changed_outside_resources(name):
    """A copy with one byte of the DOS stub's message changed."""
    data = bytearray(open(fixture(name), "rb").read())
    at = data.find(b"This program")
    data[at] ^= 0x20
    path = os.path.join(work, "changed", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(bytes(data))
    return path


source = os.path.join(work, "harvested.zsig")
shutil.copy(os.path.join(sample, "sample.zsig"), source)
db = os.path.join(work, "harvested.zrnl")
libraries = os.path.join(work, "libraries")
os.mkdir(libraries)
shutil.copy(fixture("library64.dll"), libraries)
open(os.path.join(libraries, "readme.txt"), "w").write("passed over in a folder")
manifest = os.path.join(work, "manifest")
open(manifest, "w").write(f"# id path\n3000 {fixture('fallback32.exe')}\n"
                          f"2001 {libraries}   # a folder\n3000 {fixture('tool32.exe')}\n")


@case("harvest appends lines that build")
def _():
    run("harvest", "--into", source, "--app", "1000", fixture("browser64.exe"), status=0)
    run("harvest", "--into", source, "--manifest", manifest, status=0)
    text = open(source, encoding="utf-8").read()
    assert "version-key 3 70652d31" in text, "the key is the profile's name, after ids 1 and 2"
    assert text.count("\nrule ") == 3 + 4, text
    run("build", source, "-o", db, status=0)


@case("harvest again adds nothing, and refuses a clash")
def _():
    before = open(source, encoding="utf-8").read()
    run("harvest", "--into", source, "--app", "1000", fixture("browser64.exe"), status=0)
    assert open(source, encoding="utf-8").read() == before
    out = run("harvest", "--into", source, "--app", "1001", fixture("browser64.exe"), status=3)
    assert "already names app 1000" in out.stderr, out.stderr
    out = run("harvest", "--into", source, "--app", "4242", fixture("browser64.exe"), status=3)
    assert "has no app 4242" in out.stderr, out.stderr
    out = run("harvest", "--app", "1000", os.path.join(libraries, "readme.txt"), status=3)
    assert "readme.txt: not a PE file" in out.stderr, out.stderr


@case("harvest --into through a symbolic link edits its target; the link stays")
def _():
    target = os.path.join(work, "linked-target.zsig")
    shutil.copy(os.path.join(sample, "sample.zsig"), target)
    link = os.path.join(work, "linked.zsig")
    os.symlink(target, link)
    run("harvest", "--into", link, "--app", "1000", fixture("browser64.exe"), status=0)
    assert os.path.islink(link), "the link was replaced"
    assert "app-digest" in open(target, encoding="utf-8").read()


@case("scan names every harvested program by MD5")
def _():
    rows = scan_json(db, fixture("browser64.exe"), fixture("fallback32.exe"),
                     fixture("tool32.exe"), libraries, status=0)
    assert {n: (r["by"], r["app"]["id"]) for n, r in rows.items()} == {
        "browser64.exe": ("md5", 1000), "fallback32.exe": ("md5", 3000),
        "tool32.exe": ("md5", 3000), "library64.dll": ("md5", 2001)}, rows
    assert rows["library64.dll"]["dll"] is True
    assert rows["tool32.exe"]["format"] == "PE32"


@case("a later build and changed copies are named by version information")
def _():
    changed = [changed_outside_resources(n)
               for n in ("browser64.exe", "fallback32.exe", "tool32.exe", "library64.dll")]
    rows = scan_json(db, fixture("browser64-v2.exe"), *changed, status=0)
    assert {n: (r["by"], r["app"]["id"]) for n, r in rows.items()} == {
        "browser64-v2.exe": ("version information", 1000),
        "browser64.exe": ("version information", 1000),
        "fallback32.exe": ("version information", 3000),
        "tool32.exe": ("version information", 3000),
        "library64.dll": ("version information", 2001)}, rows
    out = run("versioninfo", db, "--file", fixture("browser64-v2.exe"), status=0)
    assert "Bluefin Browser" in out.stdout, out.stdout


@case("--exact-version rules name only the harvested version")
def _():
    exact = os.path.join(work, "exact.zsig")
    shutil.copy(os.path.join(sample, "sample.zsig"), exact)
    out = run("harvest", "--into", exact, "--exact-version", "--app", "1000",
              fixture("browser64-v2.exe"), status=0)
    assert out.stderr == "", out.stderr
    run("build", exact, "-o", exact + ".zrnl", status=0)
    rows = scan_json(exact + ".zrnl", fixture("browser64-v2.exe"), fixture("browser64.exe"),
                     status=1)
    assert rows["browser64-v2.exe"]["by"] == "md5"
    assert rows["browser64.exe"]["identified"] is False
    # The German table's file version ends in a space: its line quotes it and
    # the rule pins it, so a copy changed outside its resources is named by
    # version information only if the space came back.
    spaced = os.path.join(work, "exact-spaced.zsig")
    shutil.copy(os.path.join(sample, "sample.zsig"), spaced)
    out = run("harvest", "--into", spaced, "--exact-version", "--app", "1000",
              fixture("browser64.exe"), status=0)
    assert out.stderr == "", out.stderr
    text = open(spaced, encoding="utf-8").read()
    version = re.search(r'\nstring4 (\d+) "1\.2\.3\.4 "\n', text)
    assert version and f" string4={version[1]}\n" in text, text
    run("build", spaced, "-o", spaced + ".zrnl", status=0)
    rows = scan_json(spaced + ".zrnl", changed_outside_resources("browser64.exe"), status=0)
    assert rows["browser64.exe"]["by"] == "version information", rows


@case("scan: table, exit statuses, errors and passed-over files")
def _():
    truncated = os.path.join(work, "bad", "truncated.exe")
    os.makedirs(os.path.dirname(truncated))
    open(truncated, "wb").write(open(fixture("browser64.exe"), "rb").read()[:1000])
    open(os.path.join(work, "bad", "notes.txt"), "w").write("not a program")
    out = run("scan", db, os.path.dirname(truncated), status=3)
    assert "truncated.exe: truncated at offset 1000" in out.stderr, out.stderr
    assert "notes.txt" not in out.stdout + out.stderr
    rows = scan_json(db, os.path.dirname(truncated), status=3)
    assert rows == {"truncated.exe": rows["truncated.exe"]}
    assert rows["truncated.exe"]["error"] == "truncated at offset 1000"
    rows = json.loads(run("scan", "--all", "--json", db, os.path.dirname(truncated)).stdout)
    assert [os.path.basename(r["file"]) for r in rows] == ["notes.txt", "truncated.exe"], rows
    table = run("scan", db, fixture("plain64.exe"), status=1).stdout.splitlines()
    assert table[0].split() == ["FILE", "MD5", "VERSION", "BY", "SIGNATURE", "APP", "ID",
                                "APPLICATION", "CATEGORY", "VENDOR"], table
    assert "unsigned" in table[1] and "(unidentified)" in table[1], table
    out = run("scan", db, os.path.join(work, "missing"), status=3)
    assert "missing: no such file" in out.stderr, out.stderr
    assert out.stdout == "", "no table over no rows: " + out.stdout


@case("a program cut short inside its sections is answered, with a note")
def _():
    data = open(fixture("browser64.exe"), "rb").read()
    rows = scan_json(db, fixture("browser64.exe"))
    cut = os.path.join(work, "cut", "browser64.exe")
    os.makedirs(os.path.dirname(cut))
    open(cut, "wb").write(data[:len(data) - 16])
    out = run("scan", "--json", db, cut)
    row = json.loads(out.stdout)[0]
    assert row.get("note", "").startswith("truncated: sections end at "), row
    assert row["note"].endswith(", the file at %d" % (len(data) - 16)), row
    assert row.get("error") is None and rows["browser64.exe"].get("note") is None, row
    table = run("scan", db, cut)
    assert "truncated: sections end at" in table.stderr, table.stderr


@case("at a terminal the table fits: paths cut in the middle, whole with --wide")
def _():
    deep = os.path.join(work, "a-long-folder-name" * 4, "and-another-one" * 3)
    os.makedirs(deep)
    shutil.copy(fixture("browser64.exe"), deep)
    def at_terminal(*args):
        command = " ".join("'%s'" % a for a in [zurin, "scan", *args, db, deep])
        out = subprocess.run(["script", "-qec", "stty cols 150; " + command, "/dev/null"],
                             capture_output=True, text=True, timeout=60)
        # The progress bar's line clearing (on stderr, which script merges) aside.
        text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", out.stdout)
        return [l.rstrip("\r") for l in text.splitlines() if "MD5" in l or ".exe" in l]
    lines = at_terminal()
    assert len(lines) == 2 and all(len(l) <= 150 for l in lines), lines
    assert "\u2026" in lines[1] and lines[1].split()[0].endswith("64.exe"), lines
    assert "1.2.3.4" in lines[1], "the version column: %s" % lines
    wide = at_terminal("--wide")
    assert os.path.join(deep, "browser64.exe") in wide[1], wide
    # Not a terminal: whole paths.
    assert os.path.join(deep, "browser64.exe") in run("scan", db, deep).stdout


@case("symbolic links are followed only with --follow")
def _():
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "real"))
    shutil.copy(fixture("tool32.exe"), os.path.join(tree, "real"))
    os.symlink(os.path.join(tree, "real"), os.path.join(tree, "link"))
    os.symlink(tree, os.path.join(tree, "real", "loop"))
    plain = json.loads(run("scan", "--json", db, tree, status=0).stdout)
    assert [r["file"][len(tree):] for r in plain] == ["/real/tool32.exe"], plain
    # A walk that loops is killed at once, not at the suite's timeout.
    followed = json.loads(run("scan", "--follow", "--json", db, tree, status=0, timeout=10).stdout)
    assert len(followed) == 1, "each folder once, the loop ends"


@case("one thread and eight give the same answer; identify agrees on MD5")
def _():
    one = run("scan", "-j", "1", "--json", db, fixtures).stdout
    eight = run("scan", "-j", "8", "--json", db, fixtures).stdout
    assert one == eight
    rows = json.loads(one)
    ident = json.loads(run("identify", "--json", db, *[r["file"] for r in rows]).stdout)
    assert [r["md5"] for r in rows] == [r["md5"] for r in ident]


@case("CycloneDX: a component per identified program")
def _():
    out = run("scan", "--format", "cyclonedx", db, fixture("browser64.exe"),
              fixture("library64.dll"), fixture("plain64.exe"), status=1)
    bom = json.loads(out.stdout)
    assert bom["bomFormat"] == "CycloneDX" and bom["specVersion"] == "1.5", bom
    components = {c["evidence"]["occurrences"][0]["location"]: c for c in bom["components"]}
    assert set(components) == {fixture("browser64.exe"), fixture("library64.dll")}, components
    browser = components[fixture("browser64.exe")]
    data = open(fixture("browser64.exe"), "rb").read()
    assert browser["name"] == "Bluefin Browser" and browser["version"] == "1.2.3.4"
    assert browser["supplier"] == {"name": "Bluefin Labs"}
    assert browser["hashes"] == [{"alg": "MD5", "content": hashlib.md5(data).hexdigest()},
                                 {"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]
    properties = {p["name"]: p["value"] for p in browser["properties"]}
    assert properties == {"zurin:application-id": "1000", "zurin:category": "Web browsers",
                          "zurin:group": "Internet", "zurin:identified-by": "md5",
                          "zurin:signature": "unsigned"}, properties


@case("names that cannot be confused, and no byte of one reaches the terminal raw")
def _():
    folder = os.path.join(work, "names").encode()
    os.makedirs(folder)
    names = [b"a\nb.exe", b"a\\x0ab.exe", b"bad\xff.exe", b"bad\xfe.exe", b"csi\xc2\x9b.exe"]
    for name in names:
        shutil.copy(fixture("plain64.exe"), os.path.join(folder, name))
    def scan_bytes(*args):
        out = subprocess.run([zurin.encode(), b"scan", *args, db.encode(), folder],
                             capture_output=True, timeout=60)
        return out.stdout
    table = scan_bytes().split(b"\n")
    shown = {line.split(b"  ")[0].rsplit(b"/", 1)[-1] for line in table[1:] if line}
    assert shown == {b"a\\x0ab.exe", b"a\\\\x0ab.exe", b"bad\\xff.exe", b"bad\\xfe.exe",
                     b"csi\\xc2\\x9b.exe"}, shown
    for line in table:
        assert not any(b < 0x20 or b == 0x7F for b in line), line
        assert b"\xc2\x9b" not in line, line
    rows = json.loads(scan_bytes(b"--json"))
    hexes = {r.get("file_hex") for r in rows}
    assert {bytes.fromhex(h).rsplit(b"/", 1)[-1] for h in hexes if h} == \
        {b"bad\xff.exe", b"bad\xfe.exe"}, hexes
    assert len({r["file"] for r in rows}) == len(names) - 1, "the two U+FFFD names alike"
    bom = json.loads(scan_bytes(b"--all", b"--format", b"cyclonedx"))
    assert bom["bomFormat"] == "CycloneDX"
    # A message on stderr escapes the name it gives.
    missing = os.path.join(folder, b"gone\x1b[31m\x07.exe")
    out = subprocess.run([zurin.encode(), b"scan", db.encode(), missing], capture_output=True)
    assert out.returncode == 3, out
    assert b"\x1b" not in out.stderr and b"\x07" not in out.stderr, out.stderr
    assert b"gone\\x1b[31m\\x07.exe" in out.stderr, out.stderr


@case("usage errors")
def _():
    assert "not a known profile" in run("scan", "--profile", "pe-9", db, fixtures,
                                        status=2).stderr
    assert "either --app" in run("harvest", status=2).stderr
    run("scan", "--format", "xml", db, fixtures, status=2)


shutil.rmtree(work)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
