"""The distribution's version is the library's.

It is what zurin_get_engine_version() answers in the libzurin.so.1 that the
package itself loads (zurin/_library.py: ZURIN_LIBRARY, beside the package,
or through the system's loader), and the library reports the project's
version: so the version is written once, in the project() of the
repository's CMakeLists.txt. Building the package needs that library.
"""

import atexit
import importlib.util
import os
import shutil
import tempfile
from ctypes import byref, c_uint32

from setuptools import setup


def library_version() -> str:
    here = os.path.dirname(os.path.abspath(__file__))
    loader_file = importlib.util.spec_from_file_location(
        "zurin_library", os.path.join(here, "zurin", "_library.py"))
    module = importlib.util.module_from_spec(loader_file)
    loader_file.loader.exec_module(module)
    numbers = [c_uint32(), c_uint32(), c_uint32()]
    module.lib.zurin_get_engine_version(*(byref(n) for n in numbers))
    return ".".join(str(n.value) for n in numbers)


# The build's own files go to a folder of their own, removed at the end, so
# that `pip install ./python` leaves the tree as it was (no build/, no
# *.egg-info).
scratch = tempfile.mkdtemp(prefix="zurin-python-build-")
atexit.register(shutil.rmtree, scratch, ignore_errors=True)

setup(version=library_version(),
      options={"build": {"build_base": os.path.join(scratch, "build")},
               "egg_info": {"egg_base": scratch}})
