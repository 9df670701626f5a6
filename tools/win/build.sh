#!/usr/bin/env bash
# The Windows programs: cross-built with mingw-w64, packed into a zip and an
# installer, and - with "test" - tested under wine.
#
#   tools/win/build.sh build LINUX    build and pack dist/quillmoor-VERSION-win64.zip
#                                     and dist/quillmoor-VERSION-setup.exe
#   tools/win/build.sh test LINUX     also: the core, command-line and dialog tests
#                                     under wine, then the sample archives made and
#                                     converted by both builds and compared, then the
#                                     installer's round (tools/win/installer-round.sh)
#
# LINUX is the native build folder (its quillmoor and make-samples are built
# here; the samples in the packages come from its make-samples). Environment:
# BUILD_WIN (default build-win), CMAKE_ARGS (passed to the Windows configure
# too), JOBS.
set -euo pipefail

mode="${1:-build}"
linux_build="${2:-build}"
jobs="${JOBS:-$(nproc)}"

# The tests under wine, on the display that `test` gives them.
if [ "$mode" = tests ]; then
  # The window and dialog tests (labels win and ui) first, one after the
  # other: wine's desktop then comes up once, for a program that makes
  # windows, instead of in a race between many console programs started at
  # once (after which creating a dialog could fail with 1400). Then the core
  # and command-line tests in parallel. ExitDuringConversionTest is left
  # out here: it asks that a run of 20000 clips, aborted, has written every
  # file already handed to the pool within 2 s, which measures wine's file
  # creation (about 100 times slower than Linux's), not the program.
  # A server still alive from the build's test discovery (run without a
  # display) would keep its desktop there, and every dialog would fail with
  # 1400: it is stopped first, so the desktop comes up on this display.
  bash "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" --stop-server
  t0=$SECONDS
  if ! ctest --test-dir "$2" --output-on-failure -j 1 -L '^(ui|win)$' -E 'ExitDuringConversionTest'; then
    # Under wine a dialog is now and then refused outright (1400, no window
    # made at all) on a busy machine, for a cause in wine's desktop we have
    # not pinned down. The failed tests get one more run on a fresh server,
    # said so here; a test that fails again fails the run.
    echo "win-test: dialog or window tests failed; one more run of those on a fresh wine server" >&2
    bash "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" --stop-server
    ctest --test-dir "$2" --output-on-failure -j 1 --rerun-failed
  fi
  echo "dialog and window tests under wine: $((SECONDS - t0)) s"
  t0=$SECONDS
  if ! ctest --test-dir "$2" --output-on-failure -j "$jobs" -LE '^(ui|win)$'; then
    # A test program that wine failed to start fails at once with no output
    # at all (not even GoogleTest's first line). When every failed test is
    # such a one, each gets one more run, said so here; a test that printed
    # anything failed for itself and fails the run as it is.
    here_tests="$(dirname "${BASH_SOURCE[0]}")"
    failed="$(sed 's/^[0-9]*://' "$2/Testing/Temporary/LastTestsFailed.log" | sort)"
    silent="$(bash "$here_tests/silent-failures.sh" "$2/Testing/Temporary/LastTest.log" | sort)"
    [ -n "$silent" ] && [ "$silent" = "$failed" ] || exit 1
    echo "win-test: these tests failed without any output, as when wine does not start" \
      "the program; one more run of each:" >&2
    sed 's/^/  /' <<<"$silent" >&2
    pattern="$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$silent" | paste -sd '|')"
    ctest --test-dir "$2" --output-on-failure -j "$jobs" -R "^($pattern)\$"
  fi
  echo "core and command-line tests under wine: $((SECONDS - t0)) s"
  exit 0
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$root"
win_build="${BUILD_WIN:-build-win}"
wine_run="$here/wine-run.sh"
triple=x86_64-w64-mingw32

# ---- build ------------------------------------------------------------------

t0=$SECONDS
# shellcheck disable=SC2086  # CMAKE_ARGS holds several arguments
cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_APP=OFF -DQM_BUILD_BENCH=OFF \
  ${CMAKE_ARGS:-} >/dev/null
cmake --build "$win_build" -j "$jobs"
echo "windows build: $((SECONDS - t0)) s"

# The programs of the zip, as the build lists them (win-programs.txt).
mapfile -t programs <"$win_build/win-programs.txt"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build/CMakeCache.txt")"
name="quillmoor-$version-win64"

# Each .exe must run alone: only DLLs that ship with Windows.
for exe in "${programs[@]}"; do
  dlls="$($triple-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')"
  echo "$(basename "$exe") imports: $dlls"
  if echo "$dlls" | grep -E -q '(^| )(libgcc|libstdc|libwinpthread|zlib|libpng|libz)'; then
    echo "$(basename "$exe") needs a DLL of the toolchain" >&2
    exit 1
  fi
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name" dist
for exe in "${programs[@]}"; do
  $triple-strip -o "$stage/$name/$(basename "$exe")" "$exe"
done
# Text files with the line ends Windows' own editors expect. The README is
# the one written for Windows users; the Linux README.md stays out.
sed 's/$/\r/' share/win/README.txt >"$stage/$name/README.txt"
sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
for text in README.txt LICENSE.txt; do
  if grep -q -v $'\r$' "$stage/$name/$text"; then
    echo "$text: a line without CRLF" >&2
    exit 1
  fi
done
# Nothing in it that only the build machine has: package tools, build
# commands, shell scripts, POSIX paths.
if grep -n -i -w -E 'apt|apt-get|sudo|make|cmake|bash|wine|linux|SIGINT|SIGTERM' \
     "$stage/$name/README.txt" >&2 || grep -n -E '\.sh\b|/usr/|~/' "$stage/$name/README.txt" >&2; then
  echo "README.txt: the lines above are not for Windows users" >&2
  exit 1
fi
# The sample archives, made by the project's own sample maker, built for
# this machine.
cmake --build "$linux_build" -j "$jobs" --target make-samples >/dev/null
linux_samples="$root/$linux_build/make-samples"
[ -x "$linux_samples" ] || linux_samples="$linux_build/make-samples"
"$linux_samples" "$stage/$name/samples" >/dev/null

# What both packages hold, and nothing else.
package_files=()
for exe in "${programs[@]}"; do package_files+=("$(basename "$exe")"); done
package_files+=(README.txt LICENSE.txt samples/Voice_sample.dat samples/Arch_sample.dat)
printf '%s\n' "${package_files[@]}" | sort >"$win_build/package-files.txt"
same_files() {  # $1: what is listed, its files one a line on standard input
  sort | diff -u "$win_build/package-files.txt" - >&2 && return 0
  echo "$1 does not hold exactly the package's files (- missing, + extra)" >&2
  exit 1
}
(cd "$stage/$name" && find . -type f | sed 's|^\./||') | same_files "the staging folder"

rm -f "dist/$name.zip"
(cd "$stage" && cmake -E tar cf "$root/dist/$name.zip" --format=zip "$name")
unzip -Z1 "dist/$name.zip" | grep -v '/$' | sed "s|^$name/||" | same_files "dist/$name.zip"
echo "packed dist/$name.zip: $(tr '\n' ' ' <"$win_build/package-files.txt")"

# The installer, from the same files.
setup="dist/quillmoor-$version-setup.exe"
rm -f "$setup"
makensis -V2 -WX -DVERSION="$version" -DSTAGE="$stage/$name" \
  -DICON="$root/src/win/quillmoor-converter.ico" -DOUTFILE="$root/$setup" share/win/installer.nsi
echo "built $setup ($(du -k "$setup" | cut -f1) KiB)"

[ "$mode" = test ] || exit 0

# ---- test -------------------------------------------------------------------

# All under one display of our own: the Win32 window's tests create
# windows, and wine's desktop keeps the display of the wine session that
# made it. Xvfb picks a free display number itself (-displayfd), so a run
# never lands on another session's server, which could go away meanwhile
# (xvfb-run -a can pick a number that another run takes first).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$stage/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$stage"' EXIT
for _ in $(seq 100); do [ -s "$stage/display" ] && break; sleep 0.1; done
[ -s "$stage/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$stage/display")" bash "$0" tests "$win_build"

# The zip's own program runs.
unzip -q "dist/$name.zip" -d "$stage/unpacked"
"$wine_run" "$stage/unpacked/$name/quillmoor.exe" --version | tr -d '\r' | grep -q "^quillmoor $version$"
echo "the zip's quillmoor.exe runs"

# The sample archives, made by both builds, then converted by both, in every
# format, at three levels, on one thread and on several: every file and
# every line of standard output must be the same.
t0=$SECONDS
# Both in the programs' own texts, whatever the languages of this machine
# and of wine's prefix (which the Windows build takes its language from).
export QUILLMOOR_LANG=C
cmake --build "$linux_build" -j "$jobs" --target quillmoor >/dev/null
work="$stage/samples"
mkdir -p "$work"
linux_cli="$root/$linux_build/quillmoor"
[ -x "$linux_cli" ] || linux_cli="$linux_build/quillmoor"
(cd "$work" && "$linux_samples" linux >/dev/null &&
  "$wine_run" "$root/$win_build/make-samples.exe" windows >/dev/null)
for archive in Voice_sample.dat Arch_sample.dat; do
  cmp "$work/linux/$archive" "$work/windows/$archive"
done
echo "sample archives identical from both builds"

variants=(
  "png 6 1" "png 6 0" "png 0 1" "png 9 0"
  "bmp 6 1" "bmp 6 0"
  "png-alpha 6 1" "png-alpha 6 0"
)
status=0
for v in "${variants[@]}"; do
  read -r format level threads <<<"$v"
  label="$format-level$level-jobs$threads"
  jobs_args=()
  [ "$threads" = 0 ] || jobs_args=(--jobs "$threads")
  for archive in Voice_sample.dat Arch_sample.dat; do
    args=(convert "linux/$archive" --format "$format" --level "$level" "${jobs_args[@]}")
    (cd "$work" && "$linux_cli" "${args[@]}" -o "out-linux/$label" \
      >"log-linux-$label-$archive.txt" 2>"err-linux-$label-$archive.txt")
    (cd "$work" && "$wine_run" "$root/$win_build/quillmoor.exe" "${args[@]}" \
      -o "out-windows/$label" >"log-windows-$label-$archive.txt" 2>"err-windows-$label-$archive.txt")
    # Standard output (the log and the trace) and standard error (the
    # closing line) byte for byte: "\n" line ends on both systems.
    for stream in log err; do
      if ! cmp -s "$work/$stream-linux-$label-$archive.txt" "$work/$stream-windows-$label-$archive.txt"; then
        echo "$label $archive: standard $([ "$stream" = log ] && echo output || echo error) differs" >&2
        diff "$work/$stream-linux-$label-$archive.txt" "$work/$stream-windows-$label-$archive.txt" | head >&2
        status=1
      fi
    done
  done
  if ! diff -r -q "$work/out-linux/$label" "$work/out-windows/$label" >&2; then
    echo "$label: the files differ" >&2
    status=1
  fi
done
files=$(find "$work/out-linux" -type f | wc -l)
lines=$(cat "$work"/log-linux-* "$work"/err-linux-* | wc -l)
[ "$status" = 0 ] || exit 1
[ "$files" -gt 0 ] && [ "$lines" -gt 0 ] || { echo "the samples gave no output" >&2; exit 1; }
echo "samples: ${#variants[@]} variants, $files files and $lines output lines identical from both builds" \
  "($((SECONDS - t0)) s)"

# The installer's round: installed silently, both programs run from where it
# put them, uninstalled, nothing left behind.
DISPLAY=":$(cat "$stage/display")" bash "$here/installer-round.sh" "$setup" "$version" \
  "$win_build/package-files.txt" "$linux_cli"
