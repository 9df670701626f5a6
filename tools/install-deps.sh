#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need.
# Idempotent: packages already present are skipped, and nothing runs when
# all of them are there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  zlib1g-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev
  qt6-base-dev
  fonts-ipafont-gothic          # Japanese Gothic glyphs for the window
  xvfb xauth                    # a display for screenshots and `make run`
  clang libclang-rt-dev         # fuzzing and sanitizer builds
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
