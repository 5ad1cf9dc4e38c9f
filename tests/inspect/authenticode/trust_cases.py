#!/usr/bin/env python3
"""zurin scan and zurin harvest on signed programs and their forgeries.

Usage: trust_cases.py ZURIN FIXTURE_DIR SAMPLE_DB

The sample database trusts the subject "CN=Bluefin Labs, O=Bluefin Labs",
which the genuine signer, its self-signed twin and the expired signer all
carry. Only a signature that is intact and chains to a root of the trust
store may name that vendor, in the table and in the JSON; harvest writes
trusted-subject lines on the same rule.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

zurin, fixtures, sample_db = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="zurin-trust-")
failures = []
passed = 0


def run(*args, status=None):
    out = subprocess.run([zurin, *args], capture_output=True, text=True, timeout=60)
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


roots = os.path.join(work, "roots.pem")
with open(roots, "w") as out:
    for name in ("ca.pem", "old-ca.pem"):
        out.write(open(fixture(name)).read())

# program: the SIGNATURE cell with the test roots, and whether it names the
# trusted vendor.
PROGRAMS = {
    "sha256.exe": ("intact, trusted", True),
    "twin.exe": ("intact, chain: unknown root", False),
    "changed.exe": ("file changed, not checked", False),
    "moved-section.exe": ("damaged, not checked", False),
    "data-after.exe": ("damaged, not checked", False),
    "md5.exe": ("damaged, not checked", False),
    "sha1.exe": ("intact, weak digest: sha1", False),
    "expired.exe": ("intact, expired", False),
    "stamped.exe": ("intact, trusted", True),
    "nested-attacker.exe": ("2 signatures, worst intact, trusted", True),
    "second-entry.exe": ("2 signatures, worst damaged, trusted", True),
}


@case("scan names the trusted vendor only for a signature whose chain verifies")
def _():
    paths = [fixture(p) for p in PROGRAMS]
    rows = json.loads(run("scan", "--json", "--ca-file", roots, sample_db, *paths).stdout)
    named = {os.path.basename(r["file"]): r["trusted_vendor"] for r in rows}
    for program, (_, trusted) in PROGRAMS.items():
        vendor = named[program]
        assert (vendor == {"id": 100, "name": "Bluefin Labs"}) if trusted else vendor is None, \
            (program, vendor)
    table = run("scan", "--ca-file", roots, sample_db, *paths).stdout.splitlines()
    start = table[0].index("SIGNATURE")
    end = table[0].index("APP ID")
    cells = {os.path.basename(line.split()[0]): line[start:end].strip() for line in table[1:]}
    assert cells == {p: cell for p, (cell, _) in PROGRAMS.items()}, cells


@case("without --ca-file the system's roots decide: no test root is among them")
def _():
    rows = json.loads(run("scan", "--json", sample_db, fixture("sha256.exe"),
                          fixture("twin.exe")).stdout)
    for r in rows:
        assert r["trusted_vendor"] is None, r
        assert r["signatures"][0]["trust"] == "chain: unknown root", r


@case("--allow-sha1 lets a SHA-1 signature be trusted")
def _():
    rows = json.loads(run("scan", "--json", "--allow-sha1", "--ca-file", roots, sample_db,
                          fixture("sha1.exe")).stdout)
    assert rows[0]["signatures"][0]["weak_digest"] is True
    assert rows[0]["trusted_vendor"] == {"id": 100, "name": "Bluefin Labs"}, rows


@case("a CA file or folder that cannot be used is one error")
def _():
    out = run("scan", "--ca-file", os.path.join(work, "missing.pem"), sample_db,
              fixture("sha256.exe"), status=3)
    assert "missing.pem: the CA file is not a readable file" in out.stderr, out.stderr
    out = run("scan", "--ca-dir", fixture("sha256.exe"), sample_db, fixture("sha256.exe"),
              status=3)
    assert "the CA folder is not a folder" in out.stderr, out.stderr
    folder = os.path.join(work, "hashed")
    os.mkdir(folder)
    shutil.copy(fixture("ca.pem"), folder)
    subprocess.run(["openssl", "rehash", folder], check=True)
    rows = json.loads(run("scan", "--json", "--ca-dir", folder, sample_db,
                          fixture("sha256.exe")).stdout)
    assert rows[0]["signatures"][0]["trust"] == "trusted", rows


@case("harvest --trust writes the primary signer only when its chain verifies")
def _():
    def subjects(*args, status=0):
        out = run("harvest", "--app", "1000", "--trust", "100", *args, status=status)
        return [line for line in out.stdout.splitlines()
                if line.startswith("trusted-subject")], out.stderr

    lines, _ = subjects("--ca-file", roots, fixture("nested-attacker.exe"))
    assert lines == ["trusted-subject 100 CN=Bluefin Labs, O=Bluefin Labs"], lines
    lines, _ = subjects("--trust-nested", "--ca-file", roots, fixture("nested-attacker.exe"))
    assert lines == ["trusted-subject 100 CN=Bluefin Labs, O=Bluefin Labs"], lines
    lines, stderr = subjects("--ca-file", roots, fixture("twin.exe"))
    assert lines == [], lines
    assert "not trusted (chain: unknown root)" in stderr, stderr
    lines, _ = subjects(fixture("sha256.exe"))
    assert lines == [], "the system's roots do not include the test root"
    # The nested signer of nested.exe chains to the test root too.
    lines, _ = subjects("--trust-nested", "--ca-file", roots, "--allow-sha1",
                        fixture("nested.exe"))
    assert len(lines) == 2, lines


shutil.rmtree(work)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
