"""Bad arguments give ZurinError or ValueError (TypeError for a value of
the wrong type), never a crash: a table of the cases that matter, then every
method called with random arguments."""

from __future__ import annotations

import random
import tempfile
import unittest

import zurin
from support import BROWSER_DIGEST, SAMPLE

REFUSED = (zurin.ZurinError, ValueError)


class BadInput(unittest.TestCase):
    def setUp(self) -> None:
        self.db = zurin.open(SAMPLE)
        self.addCleanup(self.db.close)

    def test_cases(self) -> None:
        db = self.db
        long_text = "x" * 1_000_000
        cases = [
            ("digest of 15 bytes", lambda: db.app_id(bytes(15)), ValueError),
            ("digest of 17 bytes", lambda: db.app_id(bytes(17)), ValueError),
            ("digest of 31 hex digits", lambda: db.app_id(BROWSER_DIGEST[:-1]), ValueError),
            ("digest not hex", lambda: db.app_id("z" * 32), ValueError),
            ("digest None", lambda: db.app_id(None), zurin.ZurinError),
            ("id below 0", lambda: db.app(-1), ValueError),
            ("id above 2**32-1", lambda: db.category_name(2**32), ValueError),
            ("NUL in a version string",
             lambda: db.identify(product="a\0b", digest_source="s", key=b""), ValueError),
            ("None string", lambda: db.identify(product=None, digest_source="s", key=b""),
             zurin.ZurinError),
            ("None digest source", lambda: db.identify(digest_source=None, key=b""),
             zurin.ZurinError),
            ("key of 21 bytes", lambda: db.identify(digest_source="s", key=bytes(21)),
             zurin.ZurinError),
            ("None subject for a vendor id", lambda: db.trusted_vendor_id(None),
             zurin.ZurinError),
            ("NUL in a path", lambda: zurin.sig_version("a\0b"), ValueError),
            ("None path", lambda: zurin.sig_version(None), zurin.ZurinError),
            ("None patch output", lambda: zurin.patch(SAMPLE, SAMPLE, None), zurin.ZurinError),
            ("directory as a file", lambda: zurin.sig_version(tempfile.gettempdir()),
             zurin.ZurinError),
        ]
        for what, call, error in cases:
            with self.subTest(what):
                self.assertRaises(error, call)
        # Long and odd strings are answers, not errors.
        self.assertFalse(db.trusted(long_text))
        self.assertIsNone(db.identify(product=long_text, company=long_text,
                                      digest_source=long_text, key=b"BFB7"))
        self.assertFalse(db.trusted(None))  # the empty subject
        self.assertFalse(db.trusted("\udcff surrogate"))

    def test_random_arguments_to_every_method(self) -> None:
        rng = random.Random(20261224)
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)

        def value():
            kind = rng.randrange(9)
            if kind == 0:
                return None
            if kind == 1:
                return rng.choice([0, 1, -1, 1000, 2**32 - 1, 2**32, 2**64, True])
            if kind == 2:
                return bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 15, 16, 17, 64])))
            if kind == 3:
                return "".join(chr(rng.randrange(0x3000)) for _ in range(rng.randrange(40)))
            if kind == 4:
                return "x" * rng.choice([63, 64, 127, 128, 10_000])
            if kind == 5:
                return rng.choice([BROWSER_DIGEST, SAMPLE, scratch.name, "/nonexistent"])
            if kind == 6:
                return bytearray(rng.randrange(256) for _ in range(16))
            if kind == 7:
                return rng.choice([1.5, [], object()])
            return rng.choice(["\0", "a\0", b"\0" * 16])

        out = scratch.name + "/out.zrnl"
        calls = [
            lambda a, b, c: self.db.app_id(a),
            lambda a, b, c: self.db.app(a),
            lambda a, b, c: self.db.category_name(a),
            lambda a, b, c: self.db.group_name(a),
            lambda a, b, c: self.db.vendor_name(a),
            lambda a, b, c: self.db.group_of_category(a),
            lambda a, b, c: self.db.trusted(a),
            lambda a, b, c: self.db.trusted_vendor_id(a),
            lambda a, b, c: self.db.identify(product=a, company=b, file_name=c, version=a,
                                             digest_source=b, key=c),
            lambda a, b, c: zurin.sig_version(a),
            lambda a, b, c: zurin.patch(a, b, out),
            lambda a, b, c: zurin.patch_bulk(out, scratch.name, [a, b]),
            lambda a, b, c: zurin.open(a).close(),
        ]
        for _ in range(3000):
            call = rng.choice(calls)
            try:
                call(value(), value(), value())
            except REFUSED + (TypeError,):
                pass
        # The database came through all of it.
        self.assertEqual(self.db.app_id(BROWSER_DIGEST), 1000)


if __name__ == "__main__":
    unittest.main()
