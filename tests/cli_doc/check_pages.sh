#!/usr/bin/env bash
# The manual pages against the program itself:
#   check_pages.sh QUILLMOOR MAN_DIR MANDOC PAGE...
# - every PAGE is clean for mandoc's lint (no message at all);
# - the OPTIONS of quillmoor.1 and of each quillmoor-COMMAND.1 are exactly
#   the options that `quillmoor [COMMAND] --help` lists;
# - every option named anywhere in a page is one of the program's, and in an
#   example `quillmoor COMMAND ...` one of that command's.
set -uo pipefail
quillmoor=$1 man_dir=$2 mandoc=$3
shift 3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v "$mandoc" >/dev/null; then
  echo "mandoc is not installed (tools/install-deps.sh test)"
  exit 1
fi
for page in "$@"; do
  lint=$("$mandoc" -Tlint "$page" 2>&1)
  [ -z "$lint" ] || fail "mandoc -Tlint $page:"$'\n'"$lint"
done

# The option names of one help text: the first column of its lines that
# begin with an option ("  -o,--output DIR   ...").
help_options() {
  "$quillmoor" "$@" --help | grep -E '^  -' | sed -E 's/^ +//; s/, +/,/g; s/ .*//' | tr ',' '\n' | sort -u
}
# A page as plain words: roff's escapes of '-' and of fonts undone.
page_text() { sed -E 's/\\-/-/g; s/\\f[BIR]//g; s/\\%//g; s/\\&//g' "$1"; }
# The options named in a text: words that begin with - or --, not inside a
# word ("png-alpha", "2026-12-20").
options_in() { grep -oE '(^|[^A-Za-z0-9_-])--?[a-z][a-z0-9-]*' | sed -E 's/^[^-]//' | sort -u; }
# The tags of the OPTIONS section (the line after each .TP).
page_options() {
  page_text "$1" | awk '/^\.SH /{on = ($2 == "OPTIONS")} on && tp {print} {tp = on && /^\.TP/}' |
    options_in
}

all_options=$(help_options; for c in convert list pack; do help_options "$c"; done)
all_options=$(sort -u <<<"$all_options")
for command in "" convert list pack; do
  page=$man_dir/quillmoor${command:+-$command}.1
  if [ ! -f "$page" ]; then
    fail "$page is missing"
    continue
  fi
  # shellcheck disable=SC2086
  expected=$(help_options $command)
  actual=$(page_options "$page")
  if [ "$expected" != "$actual" ]; then
    fail "$page: its OPTIONS differ from 'quillmoor $command --help' (< help, > page):"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
  fi
  # (an example's pipe into another program is that program's business)
  unknown=$(comm -13 <(echo "$all_options") <(page_text "$page" | sed -E '/^quillmoor /s/[|>].*//' | options_in))
  [ -z "$unknown" ] || fail "$page names options the program does not have: $unknown"
  # Examples: between .EX and .EE, one command line each.
  while read -r _ example_command rest; do
    [ -n "$example_command" ] || continue
    allowed=$(help_options "$example_command" 2>/dev/null)
    wrong=$(comm -13 <(echo "$allowed") <(sed -E 's/[|>].*//' <<<"$rest" | options_in))
    [ -z "$wrong" ] || fail "$page: an example gives 'quillmoor $example_command' options it lacks: $wrong"
  done < <(page_text "$page" | awk '/^\.EE/{on = 0} on && /^quillmoor /{print} /^\.EX/{on = 1}')
done

[ "$failures" -eq 0 ] && echo "manual pages: clean, and as the help says"
exit $((failures > 0))
