"""Result codes and the exception that carries them."""

from __future__ import annotations

import enum


class Result(enum.IntEnum):
    """The result codes of zurin.h."""

    RESULT_OK = 0
    RESULT_INVALID_ARGUMENT = -1
    RESULT_IO_ERROR = -2
    RESULT_BAD_FORMAT = -4
    RESULT_NO_MEMORY = -5
    RESULT_BUFFER_TOO_SMALL = -6
    RESULT_NOT_FOUND = -7
    RESULT_PATCH_FAILED = -8


# The texts of zurin_result_description() in zurin.h, which is static inline
# and so not reachable through ctypes; a test holds the two together.
_DESCRIPTIONS = {
    Result.RESULT_OK: "success",
    Result.RESULT_INVALID_ARGUMENT:
        "invalid argument (a null pointer, no database loaded, or not its handle)",
    Result.RESULT_IO_ERROR: "a file cannot be opened, read, written or replaced",
    Result.RESULT_BAD_FORMAT: "not a file of the expected kind, or damaged",
    Result.RESULT_NO_MEMORY: "out of memory",
    Result.RESULT_BUFFER_TOO_SMALL: "the buffer is too small for the table",
    Result.RESULT_NOT_FOUND: "not in the loaded database",
    Result.RESULT_PATCH_FAILED: "a delta of the list could not be applied",
}


def result_name(code: int) -> str:
    """The name of a result code ("RESULT_IO_ERROR"), or "RESULT_UNKNOWN"."""
    try:
        return Result(code).name
    except ValueError:
        return "RESULT_UNKNOWN"


def result_description(code: int) -> str:
    """What a result code means, in one line."""
    try:
        return _DESCRIPTIONS[Result(code)]
    except ValueError:
        return "unknown result code"


class ZurinError(Exception):
    """A call into libzurin failed.

    `code` is the result code (an int), `name` its name ("RESULT_IO_ERROR"),
    `what` the operation or file it concerns.
    """

    def __init__(self, code: int, what: str) -> None:
        self.code = code
        self.name = result_name(code)
        self.what = what
        super().__init__(f"{what}: {self.name}: {result_description(code)}")
