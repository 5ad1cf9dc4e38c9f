#!/usr/bin/env python3
"""The four strings that zurin scan reads from each fixture, against pefile.

Usage: pefile_oracle.py ZURIN FIXTURE_DIR DB

pefile reads every StringTable and the Translation list; the table is chosen
here by zurin's documented rule (the first Translation entry's table, then
040904B0, then the first), and its four strings are compared with the
version_info of `zurin scan --json`. The one place where the two readers
part is text outside the Basic Multilingual Plane: pefile writes each
16-bit unit of a surrogate as a \\uXXXX escape, zurin joins a pair into its
character and writes an unpaired one as U+FFFD; the oracle turns pefile's
escapes back into units and decodes them that way.
"""
import json
import os
import re
import struct
import subprocess
import sys

import pefile

zurin, fixtures, db = sys.argv[1:4]
FIELDS = {"product": b"ProductName", "company": b"CompanyName",
          "file_name": b"OriginalFilename", "file_version": b"FileVersion"}


def text(value):
    units = re.sub(rb"\\u(d[89a-f][0-9a-f]{2})",
                   lambda m: chr(int(m.group(1), 16)).encode("utf-8", "surrogatepass"), value)
    return units.decode("utf-8", "surrogatepass").encode("utf-16-le", "surrogatepass").decode(
        "utf-16-le", "replace")


def first_translation(pe, data):
    """pefile keeps only the last pair of Translation: the first is read here."""
    key = "Translation\0".encode("utf-16-le")
    at = data.find(key)
    if at < 0:
        return None
    value = (at + len(key) + 3) & ~3
    return struct.unpack_from("<HH", data, value)


def expected(path):
    try:
        pe = pefile.PE(path)
    except pefile.PEFormatError:
        return "not a PE file"
    if not hasattr(pe, "FileInfo"):
        return None
    tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
              for t in info.StringTable]
    if not tables:
        return {k: "" for k in FIELDS}
    data = open(path, "rb").read()
    translation = first_translation(pe, data)
    chosen = None
    if translation:
        wanted = ("%04x%04x" % translation).encode()
        chosen = next((t for t in tables if t.LangID.lower() == wanted), None)
    if chosen is None:
        chosen = next((t for t in tables if t.LangID.lower() == b"040904b0"), tables[0])
    result = {k: text(chosen.entries.get(name, b"")) for k, name in FIELDS.items()}
    result["table"] = chosen.LangID.decode()
    return result


out = subprocess.run([zurin, "scan", "--json", db, fixtures], capture_output=True, check=False)
if out.returncode not in (0, 1):
    sys.exit("zurin scan failed: " + out.stderr.decode())
scanned = {os.path.basename(row["file"]): row for row in json.loads(out.stdout)}
failures = 0
checked = 0
for name in sorted(os.listdir(fixtures)):
    want = expected(os.path.join(fixtures, name))
    if name not in scanned:  # not an executable: passed over
        continue
    got = scanned[name]["version_info"]
    if want == "not a PE file":
        got = scanned[name].get("fault", got)
    elif want is not None and got is not None:
        got = {k: got[k] for k in list(FIELDS) + ["table"] if k in want}
    if got != want:
        failures += 1
        print(f"FAIL {name}: zurin {got!r}, pefile {want!r}")
    checked += 1
print(f"{checked - failures} passed, {failures} failed")
sys.exit(1 if failures or checked == 0 else 0)
