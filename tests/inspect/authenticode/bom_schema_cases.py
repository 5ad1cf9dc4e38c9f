#!/usr/bin/env python3
"""zurin scan --format cyclonedx against the official CycloneDX 1.5 schema.

Usage: bom_schema_cases.py ZURIN PE_FIXTURES SIGNED_FIXTURES SAMPLE_DIR VALIDATOR MODULES

A tree holds identified, unidentified, signed, duplicated and hostile-named
programs; its BOM must pass the strict validator of @cyclonedx/cyclonedx-library
(validate_cyclonedx.js, run by node), and so must the BOM of each file alone.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

zurin, pe_fixtures, signed, sample, validator, modules = sys.argv[1:7]
if not os.path.isdir(os.path.join(modules, "@cyclonedx", "cyclonedx-library")):
    sys.exit(f"{modules}: no @cyclonedx/cyclonedx-library (scripts/install-deps.sh installs it)")
work = tempfile.mkdtemp(prefix="zurin-bom-")


def run(*args, status):
    out = subprocess.run([zurin, *args], capture_output=True, timeout=60)
    if out.returncode != status:
        sys.exit(f"zurin {' '.join(args)}: exit {out.returncode}, wanted {status}\n"
                 f"{out.stderr.decode(errors='replace')}")
    return out.stdout


# A database that names browser64.exe by MD5 and the rest not at all.
source = os.path.join(work, "db.zsig")
shutil.copy(os.path.join(sample, "sample.zsig"), source)
run("harvest", "--into", source, "--app", "1000", os.path.join(pe_fixtures, "browser64.exe"),
    status=0)
db = os.path.join(work, "db.zrnl")
run("build", source, "-o", db, status=0)

tree = os.path.join(work, "tree").encode()
os.makedirs(os.path.join(tree, b"copies"))
files = {
    b"browser64.exe": os.path.join(pe_fixtures, "browser64.exe"),         # identified
    b"copies/browser64 again.exe": os.path.join(pe_fixtures, "browser64.exe"),  # duplicated
    b"library64.dll": os.path.join(pe_fixtures, "library64.dll"),         # unidentified
    b"signed.exe": os.path.join(signed, "sha256.exe"),                     # signed, chain unknown
    b"nested.exe": os.path.join(signed, "nested.exe"),                     # two signatures
    b"evil\n\x1b[31m\"quoted\".exe": os.path.join(pe_fixtures, "tool32.exe"),  # hostile name
    b"\xff\xfe not utf-8.exe": os.path.join(pe_fixtures, "plain64.exe"),    # not UTF-8
}
for name, origin in files.items():
    shutil.copy(origin, os.path.join(tree, name))
open(os.path.join(tree, b"notes.txt"), "w").write("passed over")

documents = []
whole = run("scan", "--format", "cyclonedx", db, tree.decode(errors="surrogateescape"), status=1)
bom = json.loads(whole)
names = sorted(c["name"] for c in bom["components"])
if len(bom["components"]) != len(files) - 1:
    sys.exit(f"{len(bom['components'])} components for {len(files) - 1} distinct files: {names}")
# The path that is not UTF-8 keeps its bytes, in a property the schema allows.
odd = os.path.join(tree, b"\xff\xfe not utf-8.exe").hex()
if not any(p == {"name": "zurin:location-hex", "value": odd}
           for c in bom["components"] for p in c["properties"]):
    sys.exit("no zurin:location-hex property holds the bytes of the path that is not UTF-8")
documents.append(whole)
for name, origin in files.items():
    identified = origin.endswith("browser64.exe")
    documents.append(run("scan", "--format", "cyclonedx", db,
                         os.path.join(tree, name).decode(errors="surrogateescape"),
                         status=0 if identified else 1))

paths = []
for n, text in enumerate(documents):
    path = os.path.join(work, f"bom-{n}.json")
    open(path, "wb").write(text)
    paths.append(path)
checked = subprocess.run(["node", validator, modules, *paths], capture_output=True, text=True,
                         timeout=120)
if checked.returncode != 0:
    sys.exit(f"the CycloneDX validator refused a BOM:\n{checked.stdout}{checked.stderr}")
shutil.rmtree(work)
print(f"{len(paths)} BOMs pass the CycloneDX 1.5 schema (strict)")
