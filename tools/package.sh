#!/usr/bin/env bash
# The Debian packages (debian/), built from a copy of the tree so that
# dpkg-buildpackage, which writes beside the source folder, writes into OUT.
#
#   tools/package.sh build OUT          OUT/*.deb, *.ddeb, the .changes and
#                                       .buildinfo, checked by lintian
#   tools/package.sh reproducible OUT   the packages built twice, in
#                                       OUT/repro/a and OUT/repro/second-tree,
#                                       without the tests, compared bit for bit
#
# The copy holds the files git knows (tracked, and new ones not ignored) as
# they are in the work tree, uncommitted changes included; outside a git
# checkout, the tree without its build folders. Environment: JOBS;
# DEB_BUILD_OPTIONS is passed on (nocheck leaves the tests out, and
# GoogleTest with them).
set -euo pipefail

mode=${1:-build}
out=${2:-build-package}
jobs=${JOBS:-$(nproc)}
cd "$(dirname "$0")/.."
root=$PWD

source=$(dpkg-parsechangelog -SSource)
version=$(dpkg-parsechangelog -SVersion)

# The build below is one of its own, not a part of this make's.
unset MAKEFLAGS MFLAGS MAKELEVEL

copy_tree() {  # $1: the folder to create, holding the tree
  mkdir -p "$1"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do
        if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
      done |
      tar -C "$root" --null -T - -cf - | tar -C "$1" -xf -
  else
    tar -C "$root" --exclude='./build*' --exclude=./out --exclude=./samples \
      --exclude=./bench-out --exclude=./dist -cf - . | tar -C "$1" -xf -
  fi
}

# Builds the packages in $1 from a copy of the tree in $1/src/SOURCE-VERSION;
# the results end up in $1, replacing those of an earlier build there. The build's output goes
# to $1/build.log, of which the end is shown when it fails.
build_in() {
  local dir=$1
  # Without the tests, the build profile of the same name drops the
  # test-only Build-Depends (GoogleTest), so that they need not be installed.
  if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* && " ${DEB_BUILD_PROFILES:-} " != *" nocheck "* ]]; then
    export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck"
  fi
  mkdir -p "$dir"
  rm -rf "$dir/src"
  rm -f "$dir"/*.deb "$dir"/*.ddeb "$dir"/*.changes "$dir"/*.buildinfo "$dir/build.log"
  local tree="$dir/src/$source-$version"
  copy_tree "$tree"
  echo "package: building $source $version in $dir (log: $dir/build.log)"
  if ! (cd "$tree" && dpkg-buildpackage -us -uc -b -J"$jobs") >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log" >&2
    echo "package: dpkg-buildpackage failed (the whole log: $dir/build.log)" >&2
    return 1
  fi
  local results
  shopt -s nullglob
  results=("$dir/src/"*.deb "$dir/src/"*.ddeb "$dir/src/"*.changes "$dir/src/"*.buildinfo)
  shopt -u nullglob
  mv "${results[@]}" "$dir/"
  rm -rf "$dir/src"
}

case "$mode" in
  build)
    build_in "$out"
    changes=("$out"/*.changes)
    lintian --pedantic --display-info --fail-on error,warning "${changes[@]}"
    ls -1 "$out"/*.deb
    ;;
  reproducible)
    # Two folders whose paths differ in name and length: any build path left
    # in a file, the debug information included, makes the packages differ.
    first="$out/repro/a"
    second="$out/repro/second-tree"
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
    build_in "$first"
    build_in "$second"
    status=0
    count=0
    shopt -s nullglob
    for package in "$first"/*.deb "$first"/*.ddeb; do
      name=$(basename "$package")
      count=$((count + 1))
      if [ ! -f "$second/$name" ]; then
        echo "reproducible-check: $name was built only in $first" >&2
        status=1
      elif cmp -s "$package" "$second/$name"; then
        echo "reproducible-check: $name: identical ($(sha256sum <"$package" | cut -c1-16))"
      else
        echo "reproducible-check: $name differs between $first and $second" >&2
        if command -v diffoscope >/dev/null; then
          diffoscope --text "$out/repro/$name.diff" "$package" "$second/$name" >/dev/null || true
          echo "  diffoscope's account: $out/repro/$name.diff" >&2
        fi
        status=1
      fi
    done
    for package in "$second"/*.deb "$second"/*.ddeb; do
      if [ ! -f "$first/$(basename "$package")" ]; then
        echo "reproducible-check: $(basename "$package") was built only in $second" >&2
        status=1
      fi
    done
    if [ "$count" -eq 0 ]; then
      echo "reproducible-check: no package was built" >&2
      status=1
    fi
    [ "$status" -eq 0 ] && echo "reproducible-check: $count packages, bit for bit the same"
    exit "$status"
    ;;
  *)
    echo "package.sh: unknown mode '$mode' (build, reproducible)" >&2
    exit 64
    ;;
esac
