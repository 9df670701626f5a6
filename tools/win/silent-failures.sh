#!/usr/bin/env bash
# The tests of a ctest run that failed without printing anything, one name a
# line, read from the run's log (Testing/Temporary/LastTest.log):
#   tools/win/silent-failures.sh LOG
# Under wine such a failure is wine not starting the program: a test that
# ran prints GoogleTest's lines at the least.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 LastTest.log" >&2; exit 2; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
  /^Output:$/ && !output { getline; output = 1; printed = 0; next }
  /^<end of output>$/ { output = 0; next }
  output && /[^[:space:]]/ { printed = 1 }
  /^Test Failed/ && !printed { print name }
' "$1"
