#!/usr/bin/env bash
# Checks that the core's layers only look down: no source file includes a
# header of a higher layer, and no layer's library needs a symbol that only
# a higher layer defines.
#   check_layers.sh SOURCE_DIR [LIB...]   libraries in layer order, lowest first
set -euo pipefail
src=$1/src
shift
layers=(base image codec archive run pack)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo 99  # front ends (cli, app, ui) sit above every layer
}
status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  own=$(rank "$layer")
  [ "$own" = 99 ] && continue
  while IFS=: read -r file line inc; do
    target=${inc#*\"}
    target=${target%%/*}
    if [ "$(rank "$target")" -gt "$own" ]; then
      echo "${file#$1/}:$line: $layer includes a header of $target, a higher layer"
      status=1
    fi
  done < <(grep -Hn '^#include "' "$dir"*.{h,cpp} 2>/dev/null || true)
done

# The dialog logic sits under every window: it includes no toolkit or
# platform header and nothing of a window.
if [ -d "$src/ui" ]; then
  while IFS= read -r hit; do
    echo "${hit#$1/}: the dialog logic includes a toolkit, platform or window header"
    status=1
  done < <(grep -HnE '^#include (<(Q[A-Za-z]*|windows\.h|[a-z]*ctrl\.h|shlobj\.h)>|"(app|win)/)' \
             "$src"/ui/*.{h,cpp} 2>/dev/null || true)
fi

libs=("$@")
defined() { nm -C --defined-only "$1" 2>/dev/null | awk '$2 ~ /[TWBDRV]/ {$1=$2=""; sub(/^  /,""); print}' | sort -u; }
undefined() { nm -C --undefined-only "$1" 2>/dev/null | awk '{$1=""; sub(/^ /,""); print}' | sort -u; }
for ((i = 0; i < ${#libs[@]}; i++)); do
  for ((j = i + 1; j < ${#libs[@]}; j++)); do
    # symbols a lower library needs that a higher one defines
    up=$(comm -12 <(undefined "${libs[$i]}") <(defined "${libs[$j]}"))
    if [ -n "$up" ]; then
      echo "$(basename "${libs[$i]}") needs symbols of $(basename "${libs[$j]}"):"
      echo "$up" | sed 's/^/  /'
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "layers look only down"
exit $status
