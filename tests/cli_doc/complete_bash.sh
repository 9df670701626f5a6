#!/usr/bin/env bash
# bash's completion of quillmoor, as a user's shell runs it:
#   complete_bash.sh QUILLMOOR COMPLETION_SCRIPT
# The script is loaded the way bash-completion loads it (by the command's
# name, from a completions folder on XDG_DATA_DIRS) when bash-completion is
# installed, else sourced; each case sets COMP_WORDS and COMP_CWORD as bash
# does for the line typed so far, calls the function `complete -p` names,
# and compares COMPREPLY with what is expected.
set -uo pipefail
quillmoor=$(realpath "$1") script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/bash-completion/completions" "$work/cwd/sub dir" "$work/cwd/out"
cp "$script" "$work/share/bash-completion/completions/quillmoor"
touch "$work/cwd/Arch0.dat" "$work/cwd/Voice.dat"
cd "$work/cwd" || exit 1

if [ -f /usr/share/bash-completion/bash_completion ]; then
  export XDG_DATA_DIRS="$work/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  # shellcheck disable=SC1091
  source /usr/share/bash-completion/bash_completion
  __load_completion quillmoor || { echo "FAIL: bash-completion does not find the script"; exit 1; }
  loaded="by bash-completion"
else
  # shellcheck disable=SC1090
  source "$script"
  loaded="sourced"
fi
function=$(complete -p quillmoor | sed -E 's/.*-F ([^ ]+).*/\1/')
[ -n "$function" ] || { echo "FAIL: no completion for quillmoor"; exit 1; }

failures=0
# complete_case "EXPECTED,WORDS" WORD...: the last WORD is the one being
# completed; the words are split as bash splits them ("--format" "=" "p").
complete_case() {
  local expected=$1
  shift
  COMP_WORDS=(quillmoor "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" quillmoor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local actual
  actual=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ',')
  expected=$(tr ',' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ',')
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: quillmoor $*<TAB>: got [$actual], expected [$expected]"
    failures=$((failures + 1))
  fi
}
help_options() { "$quillmoor" "$@" --help | grep -E '^  -' | sed -E 's/^ +//; s/, +/,/g; s/ .*//' | tr ',' '\n'; }

complete_case "convert,list,pack" ""
complete_case "convert" "co"
complete_case "$(help_options | tr '\n' ',')" "-"
for command in convert list pack; do
  # Every option of the command, exactly as its --help lists them.
  complete_case "$(help_options "$command" | tr '\n' ',')" "$command" "-"
done
complete_case "--format" convert Voice.dat --fo
complete_case "png,bmp,png-alpha" convert Voice.dat -o out --format ""
complete_case "png,png-alpha" convert --format = p
complete_case "png,bmp,png-alpha" pack Arch0.dat out --format ""
# Names: archives are files, convert's -o and pack's replacements folders.
complete_case "Arch0.dat" convert A
complete_case "Arch0.dat,Voice.dat,out,sub dir" convert -o out ""
complete_case "out,sub dir" convert Voice.dat -o ""
complete_case "out" convert Voice.dat --output = o
complete_case "out,sub dir" pack Arch0.dat ""
complete_case "Arch0.dat" pack Arch0.dat out -o A
complete_case "Arch0.dat" pack --report A
# A number is the user's to type; after --, every word is a name.
complete_case "" convert --level ""
complete_case "" convert -j ""
complete_case "" convert -- -
touch -- -x
complete_case "-x" convert -- -
complete_case "-x" list --json -- -

[ "$failures" -eq 0 ] && echo "bash completion ($loaded): as the help says"
exit $((failures > 0))
