#!/usr/bin/env bash
# Installs the Debian packages one task needs, by profile:
#
#   tools/install-deps.sh [PROFILE...]      (default: run)
#
#   run         build the two programs and run them (`make run`)
#   test        run + GoogleTest and the sanitizer, fuzzing and validation
#               tools (`make test`, `make asan`, `make tsan`)
#   bench       run + the benchmark library and the tools `make bench` times
#   package     run + debhelper and lintian, then whatever else debian/control's
#               Build-Depends name (`make package`, `make reproducible-check`)
#   screenshot  run + the virtual display tools/screenshot.sh uses
#
# The packages about to be installed are listed before anything happens, and
# sudo is used when not running as root. Idempotent: when every package of
# the profiles is present, neither apt-get nor sudo runs.
set -euo pipefail

# Running builds the programs alone (BUILD_TESTING=OFF): GoogleTest is for
# the tests only.
run=(
  build-essential cmake pkg-config
  zlib1g-dev libpng-dev
  nettle-dev                    # SHA-256 of the conversion manifest
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev
  qt6-translations-l10n         # the toolkit's own dialogs in Japanese (qtbase_ja.qm)
  gettext                       # msgfmt checks the catalogue (po/*.po) at build time
  fonts-ipafont-gothic          # Japanese Gothic glyphs for the window
)
test=(
  libgtest-dev
  libbenchmark-dev              # the suite's build compiles the benchmarks too
  clang libclang-rt-dev         # fuzzing and sanitizer builds
  appstream desktop-file-utils  # checks of the metainfo and the desktop entry
  mandoc                        # lint of the manual pages
  bash-completion zsh fish      # the shells the completion tests run
)
bench=(
  libgtest-dev                  # the benchmarks are built with the tests
  libbenchmark-dev
  imagemagick                   # `convert`, the comparison in bench/run_bench.sh
  time                          # /usr/bin/time for peak memory
)
# The rest of what the package build needs is debian/control's Build-Depends,
# installed below from there (the tests' included), so that the two cannot
# disagree. Rules-Requires-Root is no: fakeroot is not needed.
package=(
  dpkg-dev debhelper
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
  # A package whose triggers are still pending (another package's install or
  # removal is running them) is installed and usable all the same.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -Eq 'install ok (installed|triggers-pending|triggers-awaited)'; then
    missing+=("$p")
  fi
done

sudo=()
how="as root"
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
  how="with sudo"
fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps.sh (${profiles[*]}): installing ${#missing[@]} Debian package(s) $how:"
  printf '  %s\n' "${missing[@]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The package profile: what debian/control's Build-Depends name and is
# missing (dpkg-checkbuilddeps lists it), from there.
# DEB_BUILD_OPTIONS=nocheck (no tests) needs none of the test-only ones.
if [[ " ${profiles[*]} " == *" package "* ]]; then
  root="$(dirname "$0")/.."
  if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
    export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck"
  fi
  if ! unmet=$(cd "$root" && dpkg-checkbuilddeps 2>&1); then
    echo "install-deps.sh (package): ${unmet#dpkg-checkbuilddeps: error: }"
    echo "install-deps.sh (package): installing debian/control's Build-Depends $how"
    [ ${#missing[@]} -gt 0 ] || "${sudo[@]}" apt-get update -qq
    (cd "$root" && "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends \
      ${DEB_BUILD_PROFILES:+-P "${DEB_BUILD_PROFILES// /,}"} ./)
  fi
fi
