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
"$python" -m venv --system-site-packages "$work/venv"
# Straight from the tree, as the README says; the build must leave nothing
# there (no build/, no *.egg-info). The build asks the library for the
# package's version.
files() { (cd "$python_dir" && find . -path '*/__pycache__' -prune -o -print | sort); }
before=$(files)
ZURIN_LIBRARY=$library PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/pip" install --quiet \
  --no-build-isolation --no-index "$python_dir"
after=$(files)
if [ "$before" != "$after" ]; then
  echo "pip install left files in $python_dir:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi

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
