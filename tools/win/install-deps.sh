#!/usr/bin/env bash
# Prepares the Windows cross build: the mingw-w64 compiler and zlib from
# Debian packages, wine to run the programs, and the two libraries Debian does
# not package for mingw (libpng, GoogleTest), built static into a private
# prefix. Idempotent: each step is skipped when its result is already there.
#
# The prefix lives in the user's cache directory (QM_WIN_DEPS overrides it),
# not in a build tree: it is shared by every checkout and worktree on the
# machine and survives `make clean`, so libpng and GoogleTest are built once.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
prefix="${QM_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmoor/win64}"
jobs="${JOBS:-$(nproc)}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-x86-64-posix    # the compiler with std::thread (posix threads)
  libz-mingw-w64-dev            # zlib for the mingw target
  wine wine64                   # runs the .exe tests
  fonts-wine                    # wine's own faces (Tahoma, the message font)
  fonts-ipafont-gothic          # the Japanese faces wine substitutes
  xvfb xauth                    # a display for wine's window station
  nsis                          # builds the installer (makensis)
  unzip                         # lists and unpacks the zip in its checks
  cmake dpkg-dev                # dpkg-source unpacks `apt-get source`
  libcli11-dev                  # header-only: copied into the prefix
  nlohmann-json3-dev            # header-only: copied into the prefix
  googletest                    # its sources (/usr/src/googletest), built for the target
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  t0=$SECONDS
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
  echo "packages installed in $((SECONDS - t0)) s"
fi

# --- libpng -----------------------------------------------------------------

# Writes deb-src twins of the machine's own deb entries for this release
# (one-line and deb822 formats), so that `apt-get source` can reach the same
# archive the binaries come from.
add_deb_src() {
  local codename out_list out_sources f
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || { echo "cannot tell the Debian release" >&2; return 1; }
  out_list=/etc/apt/sources.list.d/quillmoor-deb-src.list
  out_sources=/etc/apt/sources.list.d/quillmoor-deb-src.sources

  local lines="" stanzas=""
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$out_list" ] || continue
    lines+="$(awk -v cn="$codename" '
      $1 == "deb" {
        # the suite is the first field after the options and the URI
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        suite = $(i + 1)
        if (suite == cn || index(suite, cn "-") == 1) { $1 = "deb-src"; print }
      }' "$f")"$'\n'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$out_sources" ] || continue
    stanzas+="$(awk -v cn="$codename" '
      function flush() {
        if (n && deb && hit && !off) {
          for (k = 1; k <= n; k++) print buf[k]
          print ""
        }
        n = 0; deb = 0; hit = 0; off = 0
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        line = $0
        if (tolower($1) == "types:") {
          for (k = 2; k <= NF; k++) if ($k == "deb") deb = 1
          line = "Types: deb-src"
        }
        if (tolower($1) == "suites:")
          for (k = 2; k <= NF; k++) if ($k == cn || index($k, cn "-") == 1) hit = 1
        if (tolower($1) == "enabled:" && tolower($2) == "no") off = 1
        buf[++n] = line
      }
      END { flush() }' "$f")"$'\n'
  done

  if [ -n "${lines//[$'\n']/}" ]; then
    echo "adding deb-src twins to $out_list:"
    printf '%s' "$lines" | sed '/^$/d' | $sudo tee "$out_list"
  fi
  if [ -n "${stanzas//[$'\n']/}" ]; then
    echo "adding deb-src twins to $out_sources:"
    printf '%s\n' "$stanzas" | $sudo tee "$out_sources"
  fi
  [ -n "${lines//[$'\n']/}${stanzas//[$'\n']/}" ] || {
    echo "no deb entry for $codename found to twin" >&2; return 1; }
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# Unpacks the newest libpng source the archive still holds into the current
# directory; prints the source directory.
fetch_libpng() {
  local v
  for v in $(apt-cache showsrc libpng1.6 | awk '/^Version:/ {print $2}' |
             sort -u | sort -r -V); do
    echo "fetching libpng1.6 $v" >&2
    if apt-get source -qq "libpng1.6=$v" >&2; then
      ls -d libpng1.6-*/ | head -n 1
      return 0
    fi
    echo "libpng1.6 $v is not in the archive, trying an older one" >&2
  done
  echo "no libpng1.6 source could be fetched" >&2
  return 1
}

if [ ! -f "$prefix/lib/libpng16.a" ] || [ ! -f "$prefix/include/png.h" ]; then
  t0=$SECONDS
  if ! apt-cache showsrc libpng1.6 >/dev/null 2>&1 ||
     [ -z "$(apt-cache showsrc libpng1.6 2>/dev/null)" ]; then
    add_deb_src
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"             # apt's unprivileged downloader writes here
  src="$(cd "$work" && fetch_libpng)"
  cmake -S "$work/$src" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQM_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
  trap - EXIT
  echo "libpng built into $prefix in $((SECONDS - t0)) s"
fi

# --- CLI11 -----------------------------------------------------------------

# Header-only and the same for every target; the cross build does not search
# the host's include directories, so the prefix gets its own copy.
cli_hpp="$(dpkg -L libcli11-dev | grep '/CLI/CLI\.hpp$' | head -n 1)"
if [ -n "$cli_hpp" ] && [ ! -f "$prefix/include/CLI/CLI.hpp" ]; then
  mkdir -p "$prefix/include"
  cp -r "$(dirname "$cli_hpp")" "$prefix/include/"
  echo "CLI11 headers copied into $prefix"
fi

# nlohmann/json likewise, with its CMake package files: they locate the
# headers relative to themselves, so the copy finds the prefix's.
json_config="$(dpkg -L nlohmann-json3-dev | grep '/nlohmann_jsonConfig\.cmake$' | head -n 1)"
json_hpp="$(dpkg -L nlohmann-json3-dev | grep '/nlohmann/json\.hpp$' | head -n 1)"
if [ -n "$json_config" ] && [ ! -f "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r "$(dirname "$json_hpp")" "$prefix/include/"
  cp -r "$(dirname "$json_config")" "$prefix/share/cmake/"
  echo "nlohmann/json headers copied into $prefix"
fi

# --- GoogleTest -------------------------------------------------------------

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  t0=$SECONDS
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  cmake -S /usr/src/googletest -B "$work" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQM_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
  trap - EXIT
  echo "GoogleTest built into $prefix in $((SECONDS - t0)) s"
fi
