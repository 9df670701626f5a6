#!/usr/bin/env bash
# fish's completion of quillmoor, asked through `complete -C` as fish asks
# it for a line typed so far:
#   complete_fish.sh QUILLMOOR COMPLETION_SCRIPT
set -uo pipefail
quillmoor=$(realpath "$1") script=$(realpath "$2")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failures=0
# The words fish offers for LINE, without their descriptions, sorted.
offered() {
  HOME=$home XDG_CONFIG_HOME=$home fish --no-config \
    -c "source '$script'; complete -C '$1'" | cut -f1 | sort | tr '\n' ','
}
check() {
  local line=$1 expected
  expected=$(tr ',' '\n' <<<"$2" | sed '/^$/d' | sort | tr '\n' ',')
  local actual
  actual=$(offered "$line")
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $line<TAB>: got [$actual], expected [$expected]"
    failures=$((failures + 1))
  fi
}
help_options() { "$quillmoor" "$@" --help | grep -E '^  -' | sed -E 's/^ +//; s/, +/,/g; s/ .*//' | tr ',' '\n'; }

check "quillmoor " "convert,list,pack"
for command in convert list pack; do
  check "quillmoor $command -" "$(help_options "$command" | tr '\n' ',')"
done
check "quillmoor convert --format " "png,bmp,png-alpha"
check "quillmoor pack --format " "png,bmp,png-alpha"

[ "$failures" -eq 0 ] && echo "fish completion: as the help says"
exit $((failures > 0))
