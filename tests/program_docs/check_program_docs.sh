#!/usr/bin/env bash
# Usage: check_program_docs.sh ZURIN MAN_SOURCE COMPLETION SOURCE_FORMAT_PAGE
# The manual page and the bash completion know every subcommand that
# `zurin --help` lists, the completion offers what it should, and the
# example of the source format's page builds.
set -euo pipefail
zurin=$1 page=$2 completion=$3 format_page=$4

subcommands=$("$zurin" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
[ -n "$subcommands" ] || { echo "zurin --help lists no subcommands"; exit 1; }
for sub in $subcommands; do
  grep -q "^\*zurin $sub\*" "$page" || { echo "the manual page lacks 'zurin $sub'"; exit 1; }
  grep -qw "$sub" <(sed -n '/^_zurin_subcommands=/,/"$/p' "$completion") ||
    { echo "the completion lacks '$sub'"; exit 1; }
done

# Drive the completion function as bash-completion would.
complete_words() {  # complete_words WORD... -> the candidates for the last word
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _zurin zurin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$@"
}
expect() {  # expect "want" WORD...
  local want=$1; shift
  complete_words "$@" | grep -qx -- "$want" ||
    { echo "completing '$*' does not offer '$want'"; complete_words "$@"; exit 1; }
}
expect versioninfo zurin versi
expect --explain zurin versioninfo db.zrnl --exp
expect trusted-vendors zurin list db.zrnl trus
expect --json zurin info --js
expect cyclonedx zurin scan --format cyc
expect --exact-version zurin harvest --exact
expect verify zurin help veri
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first block of the EXAMPLE section.
awk '/^# EXAMPLE$/ { section = 1; next }
     section && /^```$/ { if (inside) exit; inside = 1; next }
     inside' "$format_page" > "$work/example.zsig"
[ -s "$work/example.zsig" ] || { echo "zurin-source(5) has no example"; exit 1; }
"$zurin" build "$work/example.zsig" -o "$work/example.zrnl" >/dev/null ||
  { echo "the example of zurin-source(5) does not build"; exit 1; }

echo "manual page and completion cover: $(echo $subcommands)"
