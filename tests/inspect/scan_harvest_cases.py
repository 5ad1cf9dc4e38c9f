#!/usr/bin/env python3
"""zurin harvest and zurin scan end to end, on the Windows fixtures.

Usage: scan_harvest_cases.py ZURIN FIXTURE_DIR SAMPLE_DIR

The producer harvests some of the fixtures into a copy of the sample
source, builds it, and the host scans: every harvested program is named,
a later build and a copy changed outside its resources are named by their
version information, and the outputs (table, JSON, CycloneDX) say so.
"""
import csv
import hashlib
import io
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


@case("CycloneDX: every program a component, the same bytes once with every path")
def _():
    twin = os.path.join(work, "bom", "copy-of-browser64.exe")
    os.makedirs(os.path.dirname(twin))
    shutil.copy(fixture("browser64.exe"), twin)
    out = run("scan", "--format", "cyclonedx", db, fixture("browser64.exe"), twin,
              fixture("library64.dll"), fixture("plain64.exe"), status=1)
    bom = json.loads(out.stdout)
    assert bom["bomFormat"] == "CycloneDX" and bom["specVersion"] == "1.5", bom
    assert re.fullmatch(r"urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                        r"[0-9a-f]{12}", bom["serialNumber"]), bom["serialNumber"]
    meta = bom["metadata"]
    assert meta["tools"]["components"][0]["name"] == "zurin" and meta["timestamp"], meta
    assert meta["component"]["type"] == "file" and twin in meta["component"]["name"], meta
    by_name = {c["name"]: c for c in bom["components"]}
    assert len(bom["components"]) == 3, [c["name"] for c in bom["components"]]
    data = open(fixture("browser64.exe"), "rb").read()
    browser = next(c for c in bom["components"]
                   if c["hashes"][2]["content"] == hashlib.sha256(data).hexdigest())
    assert [o["location"] for o in browser["evidence"]["occurrences"]] == \
        [fixture("browser64.exe"), twin], browser["evidence"]
    assert browser["hashes"] == [{"alg": "MD5", "content": hashlib.md5(data).hexdigest()},
                                 {"alg": "SHA-1", "content": hashlib.sha1(data).hexdigest()},
                                 {"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]
    properties = {p["name"]: p["value"] for p in browser["properties"]}
    assert properties["zurin:application-id"] == "1000", properties
    assert properties["zurin:application"] == "Bluefin Browser", properties
    assert properties["zurin:category"] == "Web browsers", properties
    assert properties["zurin:fixed-file-version"] == "1.2.3.4", properties
    # The program's own words: its name, version, maker and purpose.
    rows = scan_json(db, fixture("browser64.exe"))
    info = rows["browser64.exe"]["version_info"]
    assert browser["name"] == info["product"] and browser["supplier"] == {"name": info["company"]}
    assert browser.get("version") == (info["product_version"] or info["file_version"]), browser
    # A program that nothing names is there too, by its file's name.
    assert "plain64.exe" in by_name, by_name.keys()
    plain = {p["name"]: p["value"] for p in by_name["plain64.exe"]["properties"]}
    assert "zurin:application-id" not in plain and plain["zurin:signature"] == "unsigned", plain


@case("CSV: the table for spreadsheets, no cell a formula")
def _():
    folder = os.path.join(work, "csv")
    os.makedirs(folder)
    shutil.copy(fixture("plain64.exe"), os.path.join(folder, "=cmd,x.exe"))
    shutil.copy(fixture("browser64.exe"), folder)
    out = run("scan", "--format", "csv", db, folder)
    rows = list(csv.reader(io.StringIO(out.stdout, newline="")))
    assert rows[0] == ["FILE", "MD5", "VERSION", "BY", "SIGNATURE", "APP ID", "APPLICATION",
                       "CATEGORY", "VENDOR"], rows[0]
    files = {r[0]: r for r in rows[1:]}
    assert files[os.path.join(folder, "browser64.exe")][6] == "Bluefin Browser", files
    assert os.path.join(folder, "=cmd,x.exe") in files, files
    # A path given as it stands, starting like a formula, is none.
    out = subprocess.run([zurin, "scan", "--format", "csv", db, "=cmd,x.exe"], cwd=folder,
                         capture_output=True, text=True, timeout=60)
    row = list(csv.reader(io.StringIO(out.stdout, newline="")))[1]
    assert row[0] == "'=cmd,x.exe", row


@case("harvest --from makes applications of a tree, and on a grown tree adds only what is new")
def _():
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "sub"))
    for name in ("browser64.exe", "browser64-v2.exe", "fallback32.exe", "tool32.exe"):
        shutil.copy(fixture(name), os.path.join(tree, "sub" if "v2" in name else "", name))
    open(os.path.join(tree, "notes.txt"), "w").write("passed over")
    grown = os.path.join(work, "from.zsig")
    shutil.copy(os.path.join(sample, "sample.zsig"), grown)
    out = run("harvest", "--from", tree, "--category", "30", "--into", grown, status=0)
    assert "tool32.exe: its version information names no CompanyName" in out.stderr, out.stderr
    added = open(grown, encoding="utf-8").read().split("# zurin harvest")[1]
    # The browsers' chosen table (the first translation's) names Blauflosse
    # GmbH; both builds are one application. Neither vendor is the sample's.
    vendors = {l.split(" ", 2)[2]: l.split()[1]
               for l in added.splitlines() if l.startswith("vendor ")}
    apps = [l.split() for l in added.splitlines() if l.startswith("app ")]
    assert set(vendors) == {"Blauflosse GmbH", "Tidewater"}, vendors
    assert sorted((a[1], a[2]) for a in apps) == [("3001", "30"), ("3002", "30")], apps
    assert {a[3] for a in apps} == set(vendors.values()), (apps, vendors)
    app_of = {name: int(next(a[1] for a in apps if a[3] == vendor))
              for name, vendor in vendors.items()}
    before = open(grown, encoding="utf-8").read()
    run("harvest", "--from", tree, "--category", "30", "--into", grown, status=0)
    assert open(grown, encoding="utf-8").read() == before, "a second run added lines"
    shutil.copy(fixture("library64.dll"), tree)
    run("harvest", "--from", tree, "--category", "30", "--into", grown, status=0)
    newest = open(grown, encoding="utf-8").read()[len(before):]
    assert [l for l in newest.splitlines() if l.startswith("app ")] and \
        "Tidewater" not in newest, newest
    built = os.path.join(work, "from.zrnl")
    run("build", grown, "-o", built, status=0)
    rows = scan_json(built, tree, status=1)
    assert rows["browser64.exe"]["app"]["id"] == app_of["Blauflosse GmbH"], rows["browser64.exe"]
    assert rows["browser64-v2.exe"]["app"]["id"] == app_of["Blauflosse GmbH"]
    assert rows["fallback32.exe"]["app"]["id"] == app_of["Tidewater"], rows["fallback32.exe"]
    assert rows["tool32.exe"]["identified"] is False
    out = run("harvest", "--from", tree, "--category", "99", "--into", grown, status=3)
    assert "has no category 99" in out.stderr, out.stderr


@case("usage errors")
def _():
    assert "not a known profile" in run("scan", "--profile", "pe-9", db, fixtures,
                                        status=2).stderr
    assert "one of --app" in run("harvest", status=2).stderr
    assert "--from needs --category" in run("harvest", "--from", fixtures, status=2).stderr
    run("scan", "--format", "xml", db, fixtures, status=2)


shutil.rmtree(work)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
