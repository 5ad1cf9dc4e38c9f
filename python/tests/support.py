"""Paths the tests use: the bundled sample, the source tree, the producer."""

from __future__ import annotations

import os
import shlex
import subprocess
import unittest

SOURCE_DIR = os.environ.get(
    "ZURIN_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
SAMPLE = os.path.join(SOURCE_DIR, "examples", "data", "sample.zrnl")
SAMPLE_SOURCE = os.path.join(SOURCE_DIR, "examples", "data", "sample.zsig")
HEADER = os.path.join(SOURCE_DIR, "include", "zurin.h")

BROWSER_DIGEST = "1032547698badcfe0123456789abcdef"
BLUEFIN_SUBJECT = "CN=Bluefin Labs, O=Bluefin Labs"

# ZURIN_MAKE_SIGNATURE and ZURIN_MAKE_DELTA: the commands (split as a shell
# would) that build a signature file from a source ("... SOURCE -o OUT") and a
# delta from two signature files ("... OLD NEW -o OUT"). Set by the build.
_MAKE_SIGNATURE = shlex.split(os.environ.get("ZURIN_MAKE_SIGNATURE", ""))
_MAKE_DELTA = shlex.split(os.environ.get("ZURIN_MAKE_DELTA", ""))


def needs_producer(test):
    return unittest.skipUnless(
        _MAKE_SIGNATURE and _MAKE_DELTA,
        "ZURIN_MAKE_SIGNATURE and ZURIN_MAKE_DELTA are not set")(test)


def make_signature(source_text: str, out: str) -> None:
    source = out + ".zsig"
    with open(source, "w", encoding="utf-8") as f:
        f.write(source_text)
    subprocess.run(_MAKE_SIGNATURE + [source, "-o", out], check=True, stdout=subprocess.DEVNULL)


def make_delta(old: str, new: str, out: str) -> None:
    subprocess.run(_MAKE_DELTA + [old, new, "-o", out], check=True, stdout=subprocess.DEVNULL)


def sample_source() -> str:
    with open(SAMPLE_SOURCE, encoding="utf-8") as f:
        return f.read()
