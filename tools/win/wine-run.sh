#!/usr/bin/env bash
# Runs a Windows program under wine in a private prefix:
#   tools/win/wine-run.sh prog.exe [args...]
# Also the CMake CROSSCOMPILING_EMULATOR of the mingw toolchain, so ctest and
# gtest_discover_tests run .exe tests through it.
#
# The prefix (QM_WINEPREFIX; by default in the user's cache directory, shared
# by all build trees, never ~/.wine) is created once, without a display, and
# given the font settings the Japanese dialogs need: "MS UI Gothic" is
# replaced by the machine's proportional IPA Gothic face, and the message
# boxes' face links to the IPA faces for the glyphs it lacks.
#
# Environment: QM_WINE_XVFB=1 runs the program on a private Xvfb display
# (for windows and dialogs); console programs need no display.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 program.exe [args...]" >&2; exit 2; }

cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillmoor"
export WINEPREFIX="${QM_WINEPREFIX:-$cache/wine64}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine=wine
command -v wine64 >/dev/null 2>&1 && wine=wine64
command -v "$wine" >/dev/null 2>&1 || {
  echo "wine is not installed; run tools/win/install-deps.sh" >&2; exit 2; }
# Debian keeps wineserver beside the loader, outside PATH.
wineserver="$(command -v wineserver || command -v wineserver64 ||
              ls /usr/lib/wine/wineserver 2>/dev/null || echo wineserver)"

# Writes the font settings; runs inside the prefix's first boot.
setup_fonts() {
  local proportional fixed
  proportional="$(fc-match -f '%{file}' 'IPAPGothic:lang=ja' 2>/dev/null || true)"
  fixed="$(fc-match -f '%{file}' 'IPAGothic:lang=ja' 2>/dev/null || true)"
  case "$proportional" in *[Ii][Pp][Aa]*) ;; *)
    echo "wine-run: no IPA Gothic font found; Japanese text will show as boxes" >&2
    return 0 ;;
  esac
  local link
  link="$(basename "$proportional"),IPAPGothic"
  case "$fixed" in *[Ii][Pp][Aa]*) link+="\\0$(basename "$fixed"),IPAGothic" ;; esac

  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v 'MS UI Gothic' /t REG_SZ /d IPAPGothic /f >/dev/null
  # Message boxes use the non-client message font (Tahoma in a fresh
  # prefix); dialogs with DS_SHELLFONT use "MS Shell Dlg", mapped to Tahoma.
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d "$link" /f >/dev/null
}

# The prefix's first boot, without a display. It used to run on a private
# display of xvfb-run's, and a test program's discovery during the build
# then now and then failed with that display's "X connection broken" as it
# went away under a wine session still using it; a session without a
# display has nothing to lose, and the build's discoveries run without one
# anyway. The prefix comes out the same, fonts and all, in the same time.
init_prefix() {
  "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
  setup_fonts
  "$wineserver" -w
}

stamp="$WINEPREFIX/.quillmoor-ready"
if [ ! -f "$stamp" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$stamp" ]; then
    t0=$SECONDS
    (unset DISPLAY; init_prefix)
    touch "$stamp"
    echo "wine-run: prefix created in $((SECONDS - t0)) s" >&2
  fi
  flock -u 9
  exec 9>&-
fi

# --stop-server ends the prefix's server and its resident programs. Wine's
# desktop keeps the display of the session that started it, so a server
# left from a run without a display (test discovery during the build) must
# go before programs that make windows run on a display of their own.
if [ "$1" = --stop-server ]; then
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  exit 0
fi
# Start the server and wine's resident system programs detached from our
# output, persisting a few seconds after the last program: the first program
# would otherwise spawn them holding its stdout, and ctest would wait for
# them to exit (seconds per test). The next test then also starts at once.
if "$wineserver" -p10 </dev/null >/dev/null 2>&1; then
  "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi

if [ "${QM_WINE_XVFB:-0}" = 1 ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a "$wine" "$@"
fi
exec "$wine" "$@"
