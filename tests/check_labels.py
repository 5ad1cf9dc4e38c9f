#!/usr/bin/env python3
"""Every CTest test carries exactly one of the suite's labels.

Usage: check_labels.py CTEST BUILD_DIR

A test defined with plain add_test() has none, and `ctest -L quick` would
silently leave it out: define it with zurin_add_test() or zurin_test().
"""
import json
import subprocess
import sys

LABELS = {"quick", "slow", "mirror"}

ctest, build = sys.argv[1:3]
listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         capture_output=True, check=True, text=True).stdout
wrong = []
for test in json.loads(listing)["tests"]:
    labels = set()
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels = set(prop["value"])
    if len(labels & LABELS) != 1:
        wrong.append(f"{test['name']}: labels {sorted(labels) or 'none'}")
if wrong:
    print("tests without exactly one of " + ", ".join(sorted(LABELS)) + ":")
    print("\n".join(wrong))
    sys.exit(1)
print("every test has one of " + ", ".join(sorted(LABELS)))
