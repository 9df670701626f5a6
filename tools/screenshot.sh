#!/usr/bin/env bash
# Pictures of the window at idle, paused, running and finished, taken under a
# virtual X display by the program's scripted session.
#   tools/screenshot.sh OUTDIR [BUILDDIR] [ARCHIVE]
# The archive defaults to a voice sample made by make-samples in a scratch
# folder; the output files go to another scratch folder.
set -euo pipefail
out=${1:?usage: tools/screenshot.sh OUTDIR [BUILDDIR] [ARCHIVE]}
build=${2:-build}
cd "$(dirname "$0")/.."
bash tools/install-deps.sh screenshot
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/samples" "$work/converted"
if [ $# -ge 3 ]; then
  archive=$(realpath "$3")
else
  "$build/make-samples" "$work/samples" >/dev/null
  archive="$work/samples/Voice_sample.dat"
  [ -f "$archive" ] || archive=$(ls "$work"/samples/*.dat | head -n 1)
fi

cmd=("$build/quillmoor-converter" --demo-script "$archive" "$work/converted" "$out")
if [ -n "${DISPLAY:-}" ] && [ "${QM_SCREENSHOT_USE_DISPLAY:-0}" = 1 ]; then
  "${cmd[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "${cmd[@]}"
fi
ls -1 "$out"/*.png
