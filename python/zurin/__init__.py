"""Python bindings of libzurin, the application-signature engine.

    import zurin
    with zurin.open("signatures.zrnl") as db:
        app_id = db.app_id(digest)          # None when the digest is unknown
        if app_id is not None:
            print(db.app(app_id).name)

One database per process: the library keeps at most one signature database
loaded. The first open() loads the file; every later open() shares that
database and adds a reference, whatever path it names (the path is not even
opened). Closing a Database (or leaving its `with` block, or letting it be
collected) releases its reference; the release of the last one frees the
database, and the next open() reads a file again. To take up a patched file,
close every Database and open again.

Threads: any thread may call any method, and queries run in parallel (ctypes
releases the GIL around each call). close() waits for the calls running on
that Database to return before it releases its reference.

Strings: names come back as str, decoded as UTF-8 with surrogateescape (so
no byte is lost). Strings passed in may be str (encoded the same way) or
bytes; None passes a null pointer, which the library refuses where a value is
required (ZurinError RESULT_INVALID_ARGUMENT). A string holding a NUL byte
where the library expects a NUL-terminated string, a digest of another
length than 16 bytes, an id outside 0..2**32-1 and a closed Database raise
ValueError. Failures of the library raise ZurinError, which carries the
result code and its name; "not found" answers are None (or False).
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import threading
import weakref
from ctypes import byref, c_uint32, c_void_p
from typing import Iterable, Iterator, NamedTuple, Optional, Union

from ._errors import Result, ZurinError, result_description, result_name
from ._library import (
    APP_NAME_SIZE,
    DIGEST_SIZE,
    NAME_SIZE,
    AppEntry as _AppEntry,
    NamedEntry as _NamedEntry,
    lib as _lib,
)

__all__ = [
    "App",
    "Database",
    "EngineVersion",
    "NamedEntry",
    "Result",
    "Version",
    "ZurinError",
    "engine_version",
    "open",
    "patch",
    "patch_bulk",
    "result_description",
    "result_name",
    "sig_version",
    "APP_NAME_SIZE",
    "DIGEST_SIZE",
    "NAME_SIZE",
]

StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Text = Union[str, bytes, bytearray, memoryview]

_U32_MAX = 0xFFFFFFFF
_OK = Result.RESULT_OK
_NOT_FOUND = Result.RESULT_NOT_FOUND
_TOO_SMALL = Result.RESULT_BUFFER_TOO_SMALL


class NamedEntry(NamedTuple):
    """A category, group, vendor or trusted vendor."""

    id: int
    name: str


class App(NamedTuple):
    """An application: its id, name and the two attributes as stored."""

    id: int
    name: str
    attribute1: int
    attribute2: int


class Version(NamedTuple):
    """A version word: major = word >> 16, minor = word & 0xFFFF."""

    major: int
    minor: int


class EngineVersion(NamedTuple):
    major: int
    minor: int
    patch: int


# --- Arguments -------------------------------------------------------------


def _to_bytes(value: Text, what: str) -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")


def _c_string(value: Optional[Text], what: str) -> Optional[bytes]:
    """A NUL-terminated string for the library; None stays a null pointer."""
    if value is None:
        return None
    data = _to_bytes(value, what)
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL byte")
    return data


def _c_path(value: Optional[StrPath], what: str) -> Optional[bytes]:
    if value is None:
        return None
    data = os.fsencode(value)
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL byte")
    return data


def _c_data(value: Optional[Text], what: str) -> tuple[Optional[bytes], int]:
    """Bytes and their length; None is a null pointer with length 0."""
    if value is None:
        return None, 0
    data = _to_bytes(value, what)
    if len(data) > _U32_MAX:
        raise ValueError(f"{what} is longer than 2**32-1 bytes")
    return data, len(data)


def _c_id(value: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be int, not {type(value).__name__}")
    if not 0 <= value <= _U32_MAX:
        raise ValueError(f"{what} {value} is outside 0..2**32-1")
    return value


def _c_digest(value: Optional[Union[Text]]) -> Optional[bytes]:
    """16 bytes, given as bytes or as 32 hexadecimal digits."""
    if value is None:
        return None
    if isinstance(value, str):
        try:
            data = bytes.fromhex(value)
        except ValueError:
            raise ValueError("digest is not hexadecimal") from None
    else:
        data = _to_bytes(value, "digest")
    if len(data) != DIGEST_SIZE:
        raise ValueError(f"digest has {len(data)} bytes, not {DIGEST_SIZE}")
    return data


def _name(field: bytes) -> str:
    return field.split(b"\0", 1)[0].decode("utf-8", "surrogateescape")


def _path_text(path: object) -> str:
    try:
        return os.fsdecode(path)  # type: ignore[arg-type]
    except TypeError:
        return "path"


def _check(result: int, what: str) -> None:
    if result != _OK:
        raise ZurinError(result, what)


def _found(result: int, what: str) -> bool:
    """True for RESULT_OK, False for RESULT_NOT_FOUND; raises for the rest."""
    if result == _NOT_FOUND:
        return False
    _check(result, what)
    return True


# --- The database ----------------------------------------------------------


class Database:
    """A reference to the process's loaded signature database.

    Made by zurin.open(); a context manager that closes on leaving.
    """

    def __init__(self, path: StrPath) -> None:
        handle = c_void_p()
        _check(_lib.zurin_init(_c_path(path, "path"), byref(handle)), _path_text(path))
        self._handle: int = handle.value or 0
        self._path = _path_text(path)
        self._calls = 0
        self._closed = False
        self._idle = threading.Condition()
        # Releases the reference if the object is collected unclosed; close()
        # runs it too, and it runs at most once.
        self._release = weakref.finalize(self, _lib.zurin_shutdown, c_void_p(self._handle))

    def __enter__(self) -> "Database":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<zurin.Database {self._path!r} {state}>"

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        """Releases this reference (once; later calls do nothing), after the
        calls running on this Database have returned."""
        with self._idle:
            if self._closed:
                return
            self._closed = True
            while self._calls:
                self._idle.wait()
        self._release()

    @contextlib.contextmanager
    def _call(self) -> Iterator[c_void_p]:
        with self._idle:
            if self._closed:
                raise ValueError("the database is closed")
            self._calls += 1
        try:
            yield c_void_p(self._handle)
        finally:
            with self._idle:
                self._calls -= 1
                if self._calls == 0:
                    self._idle.notify_all()

    # Catalogue lists -------------------------------------------------------

    def _list(self, function, entry_type, what: str) -> list:
        with self._call() as handle:
            size = c_uint32(0)
            # The loaded tables never change, so the second call, with a
            # buffer of the size the first asked for, is the last.
            for _ in range(2):
                capacity = size.value
                buffer = (ctypes.c_ubyte * capacity)() if capacity else None
                result = function(handle, buffer, byref(size))
                if result == _OK:
                    break
                # The trusted-vendor list answers an empty table so.
                if result == _TOO_SMALL and size.value == 0:
                    return []
                if result != _TOO_SMALL:
                    raise ZurinError(result, what)
            else:
                raise ZurinError(_TOO_SMALL, what)
            if buffer is None:
                return []
            count = capacity // ctypes.sizeof(entry_type)
            return list((entry_type * count).from_buffer(buffer))

    def _named_list(self, function, what: str) -> list[NamedEntry]:
        return [NamedEntry(e.id, _name(e.name)) for e in self._list(function, _NamedEntry, what)]

    def categories(self) -> list[NamedEntry]:
        return self._named_list(_lib.zurin_get_cat_list, "categories")

    def groups(self) -> list[NamedEntry]:
        return self._named_list(_lib.zurin_get_group_list, "groups")

    def vendors(self) -> list[NamedEntry]:
        return self._named_list(_lib.zurin_get_vendor_list, "vendors")

    def trusted_vendors(self) -> list[NamedEntry]:
        return self._named_list(_lib.zurin_get_trusted_vendor_list, "trusted vendors")

    def apps(self) -> list[App]:
        return [
            App(e.id, _name(e.name), e.attribute1, e.attribute2)
            for e in self._list(_lib.zurin_get_app_list, _AppEntry, "applications")
        ]

    # Lookups by id ---------------------------------------------------------

    def _name_by_id(self, function, entry_id: int, what: str) -> Optional[str]:
        entry_id = _c_id(entry_id, what)
        name = ctypes.create_string_buffer(NAME_SIZE)
        with self._call() as handle:
            result = function(handle, entry_id, name)
        return _name(name.raw) if _found(result, what) else None

    def category_name(self, category_id: int) -> Optional[str]:
        return self._name_by_id(_lib.zurin_get_catname_byid, category_id, "category id")

    def group_name(self, group_id: int) -> Optional[str]:
        return self._name_by_id(_lib.zurin_get_groupname_byid, group_id, "group id")

    def vendor_name(self, vendor_id: int) -> Optional[str]:
        return self._name_by_id(_lib.zurin_get_vendorname_byid, vendor_id, "vendor id")

    def app(self, app_id: int) -> Optional[App]:
        """The application of an id, or None."""
        app_id = _c_id(app_id, "application id")
        name = ctypes.create_string_buffer(APP_NAME_SIZE)
        attribute1, attribute2 = c_uint32(), c_uint32()
        with self._call() as handle:
            result = _lib.zurin_get_appinfo_byid(
                handle, app_id, name, byref(attribute1), byref(attribute2))
        if not _found(result, "application"):
            return None
        return App(app_id, _name(name.raw), attribute1.value, attribute2.value)

    def group_of_category(self, category_id: int) -> Optional[int]:
        """The group id of a category, or None."""
        category_id = _c_id(category_id, "category id")
        group_id = c_uint32()
        with self._call() as handle:
            result = _lib.zurin_get_groupid_bycatid(handle, category_id, byref(group_id))
        return group_id.value if _found(result, "group of category") else None

    def trusted_vendor_version(self) -> Optional[Version]:
        """The version of the trusted-vendor data, or None if the file has none."""
        major, minor = c_uint32(), c_uint32()
        with self._call() as handle:
            result = _lib.zurin_get_trusted_vendor_version(handle, byref(major), byref(minor))
        if not _found(result, "trusted-vendor version"):
            return None
        return Version(major.value, minor.value)

    # Identification --------------------------------------------------------

    def app_id(self, digest: Optional[Text]) -> Optional[int]:
        """The application id of a 16-byte file digest (bytes, or 32
        hexadecimal digits), or None."""
        data = _c_digest(digest)
        app_id = c_uint32()
        with self._call() as handle:
            result = _lib.zurin_get_appid(handle, data, byref(app_id))
        return app_id.value if _found(result, "digest") else None

    def trusted(self, subject: Optional[Text]) -> bool:
        """Whether the MD5 of the subject's bytes, exactly as given, is a
        trusted subject. None stands for the empty subject."""
        data, length = _c_data(subject, "subject")
        with self._call() as handle:
            result = _lib.zurin_is_subject_trusted(handle, data, length)
        return _found(result, "subject")

    def trusted_vendor_id(self, subject: Optional[Text]) -> Optional[int]:
        """The trusted vendor id of a subject, or None if it is not trusted."""
        data, length = _c_data(subject, "subject")
        vendor_id = c_uint32()
        with self._call() as handle:
            result = _lib.zurin_get_trusted_vendor_id(handle, data, length, byref(vendor_id))
        return vendor_id.value if _found(result, "subject") else None

    def identify(
        self,
        *,
        product: Optional[Text] = "",
        company: Optional[Text] = "",
        file_name: Optional[Text] = "",
        version: Optional[Text] = "",
        digest_source: Optional[Text],
        key: Optional[Text],
    ) -> Optional[int]:
        """The application id named by version information, or None.

        The four strings are the version-information strings (string1 to
        string4 of the library: product name, company, file name, version);
        the MD5 of `digest_source` must be in the version digest table and
        `key` (at most 20 bytes; empty matches the first key entry) in the
        version key table. 0 is an answer: no rule survived, but the company
        is one the database knows.
        """
        strings = [
            _c_string(product, "product"),
            _c_string(company, "company"),
            _c_string(file_name, "file_name"),
            _c_string(version, "version"),
        ]
        source, source_length = _c_data(digest_source, "digest_source")
        key_bytes, key_length = _c_data(key, "key")
        app_id = c_uint32()
        with self._call() as handle:
            result = _lib.zurin_get_appid_from_versioninfo(
                handle, *strings, source, source_length, key_bytes, key_length, byref(app_id))
        return app_id.value if _found(result, "version information") else None


def open(path: StrPath) -> Database:  # noqa: A001 - the natural name, as in io.open
    """Opens the signature database at `path`, or shares the one loaded."""
    return Database(path)


# --- Functions that need no database ---------------------------------------


def engine_version() -> EngineVersion:
    major, minor, patch_ = c_uint32(), c_uint32(), c_uint32()
    _lib.zurin_get_engine_version(byref(major), byref(minor), byref(patch_))
    return EngineVersion(major.value, minor.value, patch_.value)


def sig_version(path: StrPath) -> Version:
    """The version word of a signature or delta file (bytes 4 to 7)."""
    major, minor = c_uint32(), c_uint32()
    _check(_lib.zurin_get_sigversion(_c_path(path, "path"), byref(major), byref(minor)),
           _path_text(path))
    return Version(major.value, minor.value)


def patch(sig: StrPath, delta: StrPath, out: StrPath) -> None:
    """Writes the signature file `sig` patched by the delta file `delta` to
    `out`. A delta made for another version prints the library's one message,
    "patch version not match the base version", on standard output."""
    _check(_lib.zurin_sig_patch(_c_path(sig, "sig"), _c_path(delta, "delta"),
                                _c_path(out, "out")), "patch")


def patch_bulk(sig: StrPath, directory: StrPath, names: Iterable[StrPath]) -> None:
    """Patches `sig` in place with the delta files `names` of `directory`,
    in order, through the temporary file `directory`/_delta_tmp."""
    encoded = []
    for name in names:
        data = _c_path(name, "delta name")
        if not data:
            raise ValueError("a delta name is empty")
        encoded.append(data)
    listing = b"".join(name + b"\0" for name in encoded) + b"\0"
    _check(_lib.zurin_sig_patch_bulk(_c_path(sig, "sig"), _c_path(directory, "directory"),
                                     listing), "patch_bulk")


__version__ = "%d.%d.%d" % engine_version()
