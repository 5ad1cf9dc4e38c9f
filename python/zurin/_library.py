"""Loading libzurin and declaring the C signature of every export.

The library is looked for at the path in the environment variable
ZURIN_LIBRARY when it is set (and only there: an explicit choice that fails
is an error, not a reason to load another copy); otherwise beside this file
(a wheel may carry it), then through the system's loader (ldconfig's cache,
LD_LIBRARY_PATH, the RUNPATH of the program).

On Windows the library is zurin.dll, looked for in the same order: at
ZURIN_LIBRARY, beside this file, then by the system's search (the folders
of os.add_dll_directory, the application's folder, the system folders; not
PATH since Python 3.8). Its exports are __cdecl, which ctypes.CDLL calls.
"""

from __future__ import annotations

import ctypes
import os
from ctypes import POINTER, c_char, c_char_p, c_int, c_uint32, c_void_p

SONAME = "zurin.dll" if os.name == "nt" else "libzurin.so.1"

# The stored field sizes of zurin.h (ZURIN_NAME_SIZE, ZURIN_APP_NAME_SIZE).
# Name copies write one byte less, so a zeroed buffer of these sizes always
# ends in NUL.
NAME_SIZE = 64
APP_NAME_SIZE = 128
# The digest of zurin_get_appid, and the longest key of
# zurin_get_appid_from_versioninfo.
DIGEST_SIZE = 16
MAX_KEY_SIZE = 20


class NamedEntry(ctypes.Structure):
    """zurin_named_entry: 68 bytes, no padding."""

    _fields_ = [("id", c_uint32), ("name", c_char * NAME_SIZE)]


class AppEntry(ctypes.Structure):
    """zurin_app_entry: 140 bytes, no padding."""

    _fields_ = [
        ("id", c_uint32),
        ("name", c_char * APP_NAME_SIZE),
        ("attribute1", c_uint32),
        ("attribute2", c_uint32),
    ]


assert ctypes.sizeof(NamedEntry) == 68 and ctypes.sizeof(AppEntry) == 140

_u32p = POINTER(c_uint32)

# name: (result type, argument types)
_SIGNATURES = {
    "zurin_init": (c_int, [c_char_p, POINTER(c_void_p)]),
    "zurin_shutdown": (c_int, [c_void_p]),
    "zurin_get_engine_version": (c_int, [_u32p, _u32p, _u32p]),
    "zurin_get_cat_list": (c_int, [c_void_p, c_void_p, _u32p]),
    "zurin_get_group_list": (c_int, [c_void_p, c_void_p, _u32p]),
    "zurin_get_vendor_list": (c_int, [c_void_p, c_void_p, _u32p]),
    "zurin_get_app_list": (c_int, [c_void_p, c_void_p, _u32p]),
    "zurin_get_trusted_vendor_list": (c_int, [c_void_p, c_void_p, _u32p]),
    "zurin_get_catname_byid": (c_int, [c_void_p, c_uint32, c_char_p]),
    "zurin_get_groupname_byid": (c_int, [c_void_p, c_uint32, c_char_p]),
    "zurin_get_vendorname_byid": (c_int, [c_void_p, c_uint32, c_char_p]),
    "zurin_get_appinfo_byid": (c_int, [c_void_p, c_uint32, c_char_p, _u32p, _u32p]),
    "zurin_get_groupid_bycatid": (c_int, [c_void_p, c_uint32, _u32p]),
    "zurin_get_trusted_vendor_version": (c_int, [c_void_p, _u32p, _u32p]),
    "zurin_get_sigversion": (c_int, [c_char_p, _u32p, _u32p]),
    "zurin_get_appid": (c_int, [c_void_p, c_char_p, _u32p]),
    "zurin_is_subject_trusted": (c_int, [c_void_p, c_char_p, c_uint32]),
    "zurin_get_trusted_vendor_id": (c_int, [c_void_p, c_char_p, c_uint32, _u32p]),
    "zurin_get_appid_from_versioninfo": (
        c_int,
        [c_void_p, c_char_p, c_char_p, c_char_p, c_char_p,
         c_char_p, c_uint32, c_char_p, c_uint32, _u32p],
    ),
    "zurin_sig_patch": (c_int, [c_char_p, c_char_p, c_char_p]),
    "zurin_sig_patch_bulk": (c_int, [c_char_p, c_char_p, c_char_p]),
}


def _candidates() -> list[str]:
    explicit = os.environ.get("ZURIN_LIBRARY")
    if explicit:
        return [explicit]
    found = []
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)
    if os.path.exists(beside):
        found.append(beside)
    found.append(SONAME)
    return found


def _load() -> ctypes.CDLL:
    errors = []
    for candidate in _candidates():
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(str(error))
            continue
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        return lib
    raise ImportError(
        "cannot load libzurin (set ZURIN_LIBRARY to its path): " + "; ".join(errors)
    )


lib = _load()
