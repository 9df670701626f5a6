#!/usr/bin/env bash
# `make run`: the window where a display is; otherwise the command-line
# conversion of the bundled sample archives into out/.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

mkdir -p samples
"$build/make-samples" samples

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/quillmoor-converter" ]; then
  exec "$build/quillmoor-converter"
fi

echo "No display: converting the sample archives on the command line into out/Voice_sample/ and out/Arch_sample/"
mkdir -p out
"$build/quillmoor" convert samples/Voice_sample.dat samples/Arch_sample.dat -o out
