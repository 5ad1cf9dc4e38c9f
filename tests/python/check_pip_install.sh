#!/usr/bin/env bash
# Usage: check_pip_install.sh PYTHON_DIR LIBRARY SAMPLE VERSION_HEADER
# Installs the bindings as the README says (pip from a virtual environment
# that sees the system's site packages, no build isolation, no index), then
# imports them from that environment, queries the sample, and checks that
# the installed package's version is the library's and the header's.
set -euo pipefail
python_dir=$1 library=$2 sample=$3 version_header=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian's interpreter, which has python3-setuptools and python3-wheel.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# A copy, so the build leaves nothing in the source tree.
cp -r "$python_dir" "$work/src"
rm -rf "$work/src/tests"
"$python" -m venv --system-site-packages "$work/venv"
# The build asks the library for the package's version.
ZURIN_LIBRARY=$library "$work/venv/bin/pip" install --quiet --no-build-isolation --no-index \
  "$work/src"
rm -rf "$work/src"

cd "$work"
ZURIN_LIBRARY=$library "$work/venv/bin/python" - "$sample" "$version_header" <<'PY'
import os, re, sys
from importlib.metadata import version
import zurin
# One version: the header's macros (from the project's), the library's
# answer, and the installed package's.
with open(sys.argv[2], encoding="utf-8") as f:
    header = re.search(r'#define ZURIN_VERSION_STRING "([^"]*)"', f.read()).group(1)
library = "%d.%d.%d" % zurin.engine_version()
assert version("zurin") == library == header, (version("zurin"), library, header)
assert os.path.exists(os.path.join(os.path.dirname(zurin.__file__), "py.typed"))
with zurin.open(sys.argv[1]) as db:
    assert db.app(db.app_id("1032547698badcfe0123456789abcdef")).name == "Bluefin Browser"
print("pip-installed zurin", zurin.__version__, "works")
PY
