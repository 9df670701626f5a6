#!/usr/bin/env bash
# Installs the Debian packages one task needs, by profile:
#
#   tools/install-deps.sh [PROFILE...]      (default: run)
#
#   run         build the two programs and run them (`make run`)
#   test        run + the test, sanitizer, fuzzing and validation tools
#               (`make test`, `make asan`, `make tsan`)
#   bench       run + the benchmark library and the tools `make bench` times
#   package     run + the tools that build and check the .deb (`make package`)
#   screenshot  run + the virtual display tools/screenshot.sh uses
#
# The packages about to be installed are listed before anything happens, and
# sudo is used when not running as root. Idempotent: when every package of
# the profiles is present, nothing runs at all.
set -euo pipefail

# Building configures the whole tree, the test suite included, so GoogleTest
# is part of every profile.
run=(
  build-essential cmake pkg-config
  zlib1g-dev libpng-dev
  nettle-dev                    # SHA-256 of the conversion manifest
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  qt6-base-dev
  qt6-translations-l10n         # the toolkit's own dialogs in Japanese (qtbase_ja.qm)
  gettext                       # msgfmt checks the catalogue (po/*.po) at build time
  fonts-ipafont-gothic          # Japanese Gothic glyphs for the window
)
test=(
  libbenchmark-dev              # the suite's build compiles the benchmarks too
  clang libclang-rt-dev         # fuzzing and sanitizer builds
  appstream desktop-file-utils  # checks of the metainfo and the desktop entry
  help2man                      # the manual page, built when help2man is there
)
bench=(
  libbenchmark-dev
  imagemagick                   # `convert`, the comparison in bench/run_bench.sh
  time                          # /usr/bin/time for peak memory
)
package=(
  help2man                      # the manual page is required in the package
  appstream desktop-file-utils
  dpkg-dev fakeroot file        # dpkg-shlibdeps, dpkg-deb, strip checks
  lintian
)
screenshot=(
  xvfb xauth                    # a virtual display for tools/screenshot.sh
)

profiles=("$@")
[ ${#profiles[@]} -eq 0 ] && profiles=(run)

wanted=("${run[@]}")
for profile in "${profiles[@]}"; do
  case "$profile" in
    run) ;;
    test) wanted+=("${test[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    screenshot) wanted+=("${screenshot[@]}") ;;
    *)
      echo "install-deps.sh: unknown profile '$profile' (run, test, bench, package, screenshot)" >&2
      exit 64
      ;;
  esac
done

missing=()
declare -A seen=()
for p in "${wanted[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue
  seen[$p]=1
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
how="as root"
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
  how="with sudo"
fi
echo "install-deps.sh (${profiles[*]}): installing ${#missing[@]} Debian package(s) $how:"
printf '  %s\n' "${missing[@]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
