#!/usr/bin/env bash
# Checks that the core's layers only look down: no source file includes a
# header of a higher layer or of a layer beside it (run and pack stand side
# by side on archive, and so does browse), and no layer's library needs a symbol that only a
# higher layer, or one beside it, defines.
#   check_layers.sh SOURCE_DIR [LIB...]   libraries in layer order, lowest first
set -euo pipefail
root=$1
src=$root/src
shift
layers=(base image codec archive run pack browse)
ranks=(0 1 2 3 4 4 4)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "${ranks[$i]}"; return; }; done
  echo 99  # front ends (cli, app, ui, win) sit above every layer
}
# Every include line of the files under a folder, at any depth and in either
# spelling ("..." or <...>, with or without blanks after the hash), as
# FILE:LINE:TEXT.
includes() {
  find "$1" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inc' -o -name '*.cpp' \) \
    -exec grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' {} + 2>/dev/null || true
}
status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  own=$(rank "$layer")
  [ "$own" = 99 ] && continue
  while IFS=: read -r file line inc; do
    target=${inc#*[<\"]}
    case $target in */*) target=${target%%/*} ;; *) continue ;; esac
    theirs=$(rank "$target")
    if { [ "$theirs" -gt "$own" ] && [ "$theirs" != 99 ]; } ||
       [[ " cli app ui win " == *" $target "* ]]; then
      echo "${file#"$root"/}:$line: $layer includes a header of $target, a higher layer"
      status=1
    elif [ "$theirs" = "$own" ] && [ "$target" != "$layer" ]; then
      echo "${file#"$root"/}:$line: $layer includes a header of $target, a layer beside it"
      status=1
    fi
  done < <(includes "$dir")
done

# The dialog logic sits under every window: it includes no toolkit or
# platform header and nothing of a window.
if [ -d "$src/ui" ]; then
  while IFS= read -r hit; do
    echo "${hit#"$root"/}: the dialog logic includes a toolkit, platform or window header"
    status=1
  done < <(includes "$src/ui" | grep -E ':[[:space:]]*#[[:space:]]*include[[:space:]]*(<(Q[A-Za-z]*(/[^>]*)?|[A-Za-z0-9_]*\.h)>|"(app|win)/)' |
             grep -vE '<(c[a-z]+|[a-z_]+)>$' || true)
fi

libs=("$@")
defined() { nm -C --defined-only "$1" 2>/dev/null | awk '$2 ~ /[TWBDRV]/ {$1=$2=""; sub(/^  /,""); print}' | sort -u; }
undefined() { nm -C --undefined-only "$1" 2>/dev/null | awk '{$1=""; sub(/^ /,""); print}' | sort -u; }
# The layer of a library, from its name (libqm_pack.a: pack).
layer_of() { local n; n=$(basename "$1"); n=${n#lib}; n=${n#qm_}; echo "${n%%.*}"; }
for ((i = 0; i < ${#libs[@]}; i++)); do
  for ((j = 0; j < ${#libs[@]}; j++)); do
    # symbols a library needs that a higher one, or one beside it, defines
    [ "$i" = "$j" ] && continue
    ri=$(rank "$(layer_of "${libs[$i]}")")
    rj=$(rank "$(layer_of "${libs[$j]}")")
    if [ "$ri" = 99 ] || [ "$rj" = 99 ]; then
      [ "$j" -gt "$i" ] || continue  # an unknown name: by the order given
    elif [ "$rj" -lt "$ri" ]; then
      continue
    fi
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
