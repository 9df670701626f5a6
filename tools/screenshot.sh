#!/usr/bin/env bash
# Pictures of the window at each step of a session driven by keys alone
# (just opened, running, paused, the result box, finished, the exit
# question), and of the workbench with a picture of the sample image archive
# previewed (workbench.png), taken under a virtual X display by the
# program's scripted sessions.
#   tools/screenshot.sh OUTDIR [BUILDDIR] [ARCHIVE]
# The archive defaults to a voice sample made by make-samples in a scratch
# folder; the output files go to another scratch folder.
# When the Windows build (QM_WIN_BUILD, default build-win) holds
# quillmoor-converter.exe, its window is pictured too, under wine, in
# OUTDIR/win, at the same steps.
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

# The workbench alone (--browse) on the sample image archive, a picture
# previewed: OUTDIR/workbench.png.
[ -f "$work/samples/Arch_sample.dat" ] || "$build/make-samples" "$work/samples" >/dev/null
cmd=("$build/quillmoor-converter" --browse --demo-script "$work/samples/Arch_sample.dat" "$work/converted" "$out")
if [ -n "${DISPLAY:-}" ] && [ "${QM_SCREENSHOT_USE_DISPLAY:-0}" = 1 ]; then
  "${cmd[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "${cmd[@]}"
fi
ls -1 "$out"/*.png

win_build=${QM_WIN_BUILD:-build-win}
win_exe="$win_build/quillmoor-converter.exe"
if [ -f "$win_exe" ]; then
  mkdir -p "$out/win" "$work/converted-win"
  # One display for the whole session: wine's resident desktop stays bound
  # to the display it started on.
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash -c '
    wp() { WINEPREFIX=${QM_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmoor/wine64} \
           WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }
    tools/win/wine-run.sh "$1" --demo-script "$(wp "$2")" "$(wp "$3")" "$(wp "$4")"
    # The workbench, as above: OUTDIR/win/workbench.png.
    tools/win/wine-run.sh "$1" --browse --demo-script "$(wp "$5")" "$(wp "$3")" "$(wp "$4")"
  ' sh "$win_exe" "$archive" "$work/converted-win" "$out/win" "$work/samples/Arch_sample.dat"
  ls -1 "$out"/win/*.png
else
  echo "no $win_exe: the Windows window is not pictured"
fi
