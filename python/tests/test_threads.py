"""Queries from many threads at once, and close() while they run."""

from __future__ import annotations

import threading
import unittest

import zurin
from support import BLUEFIN_SUBJECT, BROWSER_DIGEST, SAMPLE

THREADS = 8
ROUNDS = 300


class Threads(unittest.TestCase):
    def run_threads(self, work) -> list:
        failures: list = []
        start = threading.Barrier(THREADS)

        def body(index: int) -> None:
            try:
                start.wait()
                work(index)
            except BaseException as error:  # reported by the main thread
                failures.append(error)

        threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return failures

    def test_every_query_at_once_on_one_and_on_shared_databases(self) -> None:
        shared = zurin.open(SAMPLE)
        self.addCleanup(shared.close)
        expected_apps = shared.apps()

        def work(index: int) -> None:
            # Odd threads open their own reference to the same database.
            db = shared if index % 2 == 0 else zurin.open(SAMPLE)
            try:
                for _ in range(ROUNDS):
                    assert db.app_id(BROWSER_DIGEST) == 1000
                    assert db.apps() == expected_apps
                    assert db.trusted_vendor_id(BLUEFIN_SUBJECT) == 100
                    assert db.identify(product="Bluefin Browser", company="Bluefin Labs",
                                       file_name="bfbrowser.exe", version="7.2",
                                       digest_source="bfbrowser-7", key=b"BFB7") == 1000
                    assert db.group_of_category(30) == 3
            finally:
                if db is not shared:
                    db.close()

        self.assertEqual(self.run_threads(work), [])

    def test_close_waits_for_running_calls_and_later_calls_are_refused(self) -> None:
        db = zurin.open(SAMPLE)
        closed = threading.Event()

        def work(index: int) -> None:
            if index == 0:
                db.close()
                closed.set()
                return
            while True:
                try:
                    assert db.app_id(BROWSER_DIGEST) == 1000
                    assert len(db.categories()) == 5
                except ValueError:
                    assert closed.is_set() or db.closed
                    return

        self.assertEqual(self.run_threads(work), [])
        with self.assertRaises(zurin.ZurinError):
            zurin.open("/nonexistent/other.zrnl")  # nothing is loaded any more


if __name__ == "__main__":
    unittest.main()
