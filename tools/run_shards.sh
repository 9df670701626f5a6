#!/usr/bin/env bash
# Runs a GoogleTest program as N shards side by side (GoogleTest's own
# GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX), for a sanitizer build whose one
# process would otherwise run every case one after another:
#
#   tools/run_shards.sh N PROGRAM [ARGS...]
#
# Fails when any shard fails, and prints the output of each failed shard.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 N PROGRAM [ARGS...]" >&2; exit 64; }
shards="$1"
shift
[ "$shards" -ge 1 ] 2>/dev/null || { echo "$0: N must be a number of at least 1" >&2; exit 64; }

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" "$@" >"$logs/$i" 2>&1 &
  pids+=("$!")
done
failed=0
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    failed=$((failed + 1))
    echo "shard $((i + 1)) of $shards failed:" >&2
    cat "$logs/$i" >&2
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "$failed of $shards shards failed" >&2
  exit 1
fi
tests=0
for ((i = 0; i < shards; i++)); do
  n="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$logs/$i" | tail -1)"
  tests=$((tests + ${n:-0}))
done
echo "$tests tests passed in $shards shards"
