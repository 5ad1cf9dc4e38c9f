"""Paths the tests use: the bundled sample, the source tree, the producer."""

from __future__ import annotations

import os
import subprocess
import unittest

SOURCE_DIR = os.environ.get(
    "ZURIN_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
SAMPLE = os.path.join(SOURCE_DIR, "examples", "data", "sample.zrnl")
SAMPLE_SOURCE = os.path.join(SOURCE_DIR, "examples", "data", "sample.zsig")
HEADER = os.path.join(SOURCE_DIR, "include", "zurin.h")
# zurin_version.h, which the build generates from the project version.
VERSION_HEADER = os.environ.get("ZURIN_VERSION_HEADER", "")

BROWSER_DIGEST = "1032547698badcfe0123456789abcdef"
BLUEFIN_SUBJECT = "CN=Bluefin Labs, O=Bluefin Labs"

# ZURIN_PROGRAM: the zurin program, whose `build` and `diff` make the
# signature and delta files of the patch tests. Set by the build.
_PROGRAM = os.environ.get("ZURIN_PROGRAM", "")


def needs_producer(test):
    return unittest.skipUnless(_PROGRAM, "ZURIN_PROGRAM is not set")(test)


def make_signature(source_text: str, out: str) -> None:
    source = out + ".zsig"
    with open(source, "w", encoding="utf-8") as f:
        f.write(source_text)
    subprocess.run([_PROGRAM, "build", source, "-o", out], check=True,
                   stdout=subprocess.DEVNULL)


def make_delta(old: str, new: str, out: str) -> None:
    subprocess.run([_PROGRAM, "diff", old, new, "-o", out], check=True,
                   stdout=subprocess.DEVNULL)


def sample_source() -> str:
    with open(SAMPLE_SOURCE, encoding="utf-8") as f:
        return f.read()
