"""patch and patch_bulk on files the producer makes from the sample."""

from __future__ import annotations

import os
import tempfile
import unittest

import zurin
from support import SAMPLE, make_delta, make_signature, needs_producer, sample_source


@needs_producer
class Patching(unittest.TestCase):
    def setUp(self) -> None:
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.old = os.path.join(self.dir, "old.zrnl")
        self.new = os.path.join(self.dir, "new.zrnl")
        source = sample_source()
        make_signature(source, self.old)
        make_signature(source.replace("version 1.10", "version 1.11")
                       + "app 4000 30 102 Tidewater Recorder\n", self.new)
        self.deltas = os.path.join(self.dir, "deltas")
        os.mkdir(self.deltas)
        make_delta(self.old, self.new, os.path.join(self.deltas, "1.11.zrnd"))

    def read(self, path: str) -> bytes:
        with open(path, "rb") as f:
            return f.read()

    def test_patch_writes_the_new_file(self) -> None:
        out = os.path.join(self.dir, "out.zrnl")
        zurin.patch(self.old, os.path.join(self.deltas, "1.11.zrnd"), out)
        self.assertEqual(self.read(out), self.read(self.new))
        self.assertEqual(zurin.sig_version(out), zurin.Version(1, 11))

    def test_patch_bulk_replaces_the_file_in_place(self) -> None:
        zurin.patch_bulk(self.old, self.deltas, ["1.11.zrnd"])
        self.assertEqual(self.read(self.old), self.read(self.new))
        with zurin.open(self.old) as db:
            self.assertEqual(db.app(4000).name, "Tidewater Recorder")

    def test_failures(self) -> None:
        out = os.path.join(self.dir, "out.zrnl")
        with self.assertRaises(zurin.ZurinError) as caught:
            zurin.patch(self.old, SAMPLE, out)  # a signature file is no delta
        self.assertEqual(caught.exception.name, "RESULT_BAD_FORMAT")
        with self.assertRaises(zurin.ZurinError) as caught:
            zurin.patch_bulk(self.old, self.deltas, ["missing.zrnd"])
        self.assertEqual(caught.exception.name, "RESULT_PATCH_FAILED")
        with self.assertRaises(ValueError):
            zurin.patch_bulk(self.old, self.deltas, ["1.11.zrnd", ""])
        with self.assertRaises(ValueError):
            zurin.patch_bulk(self.old, self.deltas, ["1.11\0.zrnd"])
        # Nothing above touched the signature file.
        self.assertEqual(zurin.sig_version(self.old), zurin.Version(1, 10))


if __name__ == "__main__":
    unittest.main()
