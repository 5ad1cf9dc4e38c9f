"""Every method on the bundled sample, and the one-database rule."""

from __future__ import annotations

import re
import unittest

import zurin
from support import BLUEFIN_SUBJECT, BROWSER_DIGEST, HEADER, SAMPLE, VERSION_HEADER


class SampleQueries(unittest.TestCase):
    def setUp(self) -> None:
        self.db = zurin.open(SAMPLE)
        self.addCleanup(self.db.close)

    def test_lists_are_named_tuples_with_str_names(self) -> None:
        self.assertEqual(self.db.groups(), [
            zurin.NamedEntry(1, "Internet"), zurin.NamedEntry(2, "Office"),
            zurin.NamedEntry(3, "Multimedia")])
        self.assertEqual(len(self.db.categories()), 5)
        self.assertEqual([v.name for v in self.db.vendors()],
                         ["Bluefin Labs", "Quarry Works", "Tidewater Audio"])
        self.assertEqual([v.id for v in self.db.trusted_vendors()], [100, 101])
        apps = self.db.apps()
        self.assertEqual(apps[0], zurin.App(1000, "Bluefin Browser", 10, 100))
        self.assertEqual(len(apps), 5)

    def test_lookups_by_id(self) -> None:
        self.assertEqual(self.db.app(2001), zurin.App(2001, "Quarry Sheets", 21, 101))
        self.assertIsNone(self.db.app(4))
        self.assertEqual(self.db.category_name(30), "Media players")
        self.assertIsNone(self.db.category_name(31))
        self.assertEqual(self.db.group_name(2), "Office")
        self.assertEqual(self.db.vendor_name(102), "Tidewater Audio")
        self.assertEqual(self.db.group_of_category(21), 2)
        self.assertIsNone(self.db.group_of_category(99))
        self.assertEqual(self.db.trusted_vendor_version(), zurin.Version(2, 3))

    def test_identification(self) -> None:
        self.assertEqual(self.db.app_id(BROWSER_DIGEST), 1000)
        self.assertEqual(self.db.app_id(bytes.fromhex(BROWSER_DIGEST)), 1000)
        self.assertIsNone(self.db.app_id(bytes(16)))
        self.assertTrue(self.db.trusted(BLUEFIN_SUBJECT))
        self.assertTrue(self.db.trusted(BLUEFIN_SUBJECT.encode()))
        self.assertFalse(self.db.trusted(BLUEFIN_SUBJECT.lower()))
        self.assertEqual(self.db.trusted_vendor_id(BLUEFIN_SUBJECT), 100)
        self.assertIsNone(self.db.trusted_vendor_id("CN=Nobody"))
        browser = dict(product="Bluefin Browser", company="Bluefin Labs",
                       file_name="bfbrowser.exe", version="7.2",
                       digest_source="bfbrowser-7", key=b"BFB7")
        self.assertEqual(self.db.identify(**browser), 1000)
        self.assertEqual(self.db.identify(**dict(browser, product="Other")), 1000)
        self.assertIsNone(self.db.identify(**dict(browser, digest_source="unknown")))
        with self.assertRaises(zurin.ZurinError) as caught:
            self.db.identify(**dict(browser, key=b"k" * 21))
        self.assertEqual(caught.exception.name, "RESULT_INVALID_ARGUMENT")


class WithoutDatabase(unittest.TestCase):
    def test_versions(self) -> None:
        self.assertEqual(zurin.sig_version(SAMPLE), zurin.Version(1, 10))

    @unittest.skipUnless(VERSION_HEADER, "ZURIN_VERSION_HEADER is not set")
    def test_engine_version_is_the_headers(self) -> None:
        with open(VERSION_HEADER, encoding="utf-8") as f:
            macros = dict(re.findall(r"#define ZURIN_VERSION_(\w+) (\S+)", f.read()))
        numbers = tuple(int(macros[part]) for part in ("MAJOR", "MINOR", "PATCH"))
        self.assertEqual(tuple(zurin.engine_version()), numbers)
        self.assertEqual(f'"{zurin.__version__}"', macros["STRING"])

    def test_failures_carry_the_code_and_its_name(self) -> None:
        with self.assertRaises(zurin.ZurinError) as caught:
            zurin.sig_version("/nonexistent/sample.zrnl")
        error = caught.exception
        self.assertEqual((error.code, error.name), (-2, "RESULT_IO_ERROR"))
        self.assertIn("/nonexistent/sample.zrnl", str(error))

    def test_result_texts_are_those_of_the_header(self) -> None:
        with open(HEADER, encoding="utf-8") as f:
            header = f.read()
        names = dict(re.findall(r'case (RESULT_\w+): return "(RESULT_\w+)";', header))
        self.assertEqual(names, {r.name: r.name for r in zurin.Result})
        body = header[header.index("zurin_result_description"):]
        descriptions = dict(re.findall(r'case (RESULT_\w+):\s*return "([^"]*)";', body))
        self.assertEqual(descriptions,
                         {r.name: zurin.result_description(r) for r in zurin.Result})
        self.assertEqual(zurin.result_name(-3), "RESULT_UNKNOWN")
        self.assertEqual(zurin.result_description(-3), "unknown result code")
        for macro, value in (("ZURIN_NAME_SIZE", zurin.NAME_SIZE),
                             ("ZURIN_APP_NAME_SIZE", zurin.APP_NAME_SIZE)):
            self.assertIn(f"#define {macro} {value}\n", header)


class OneDatabasePerProcess(unittest.TestCase):
    def test_a_second_open_shares_the_first_whatever_its_path(self) -> None:
        with zurin.open(SAMPLE) as first:
            with zurin.open("/nonexistent/other.zrnl") as second:
                self.assertEqual(second.groups(), first.groups())
            self.assertTrue(second.closed)
            # Closing the second released its reference only.
            self.assertEqual(first.app_id(BROWSER_DIGEST), 1000)
        # The last reference is gone: the next open reads its path.
        with self.assertRaises(zurin.ZurinError) as caught:
            zurin.open("/nonexistent/other.zrnl")
        self.assertEqual(caught.exception.name, "RESULT_IO_ERROR")

    def test_close_is_idempotent_and_a_closed_database_refuses_calls(self) -> None:
        db = zurin.open(SAMPLE)
        db.close()
        db.close()
        for call in (db.groups, lambda: db.app(1000), lambda: db.app_id(BROWSER_DIGEST),
                     lambda: db.trusted("x")):
            with self.assertRaises(ValueError):
                call()

    def test_an_unclosed_database_is_released_when_collected(self) -> None:
        zurin.open(SAMPLE)  # dropped at once
        import gc
        gc.collect()
        with self.assertRaises(zurin.ZurinError):
            zurin.open("/nonexistent/other.zrnl")


if __name__ == "__main__":
    unittest.main()
