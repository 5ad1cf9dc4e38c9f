#!/usr/bin/env bash
# Every C and C++ file of the tree is as clang-format leaves it (.clang-format;
# include/.clang-format for the public C header). Fix with:
#   git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
echo "format: every file as clang-format leaves it"
