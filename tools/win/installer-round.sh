#!/usr/bin/env bash
# The installer's round under wine: installed silently, per user and for all
# users; checked where it put the files, the Start-menu entry, the uninstall
# key and the PATH entry; both installed programs run (the command line's
# --version and a conversion of the installed samples, compared with this
# machine's build); uninstalled silently with the command the uninstall key
# gives; and nothing left behind. One round more with a PATH too long for
# the installer to rewrite, which must stay exactly as it was.
#
#   tools/win/installer-round.sh SETUP.exe VERSION PACKAGE_FILES LINUX_QUILLMOOR
#
# PACKAGE_FILES lists the files the zip holds (build.sh writes it); the
# installed folder must hold those and the uninstaller, nothing else.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: $0 SETUP.exe VERSION PACKAGE_FILES LINUX_QUILLMOOR" >&2; exit 2; }
setup="$1"
version="$2"
package_files="$3"
linux_cli="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_run="$here/wine-run.sh"

# Shortcuts made in the prefix's Start menu must not become entries of this
# machine's own desktop menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

name="Quillmoor Converter"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmoorConverter'
user_env='HKCU\Environment'
machine_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

work="$(mktemp -d)"
fail() {
  echo "installer round: $*" >&2
  exit 1
}

w() { "$wine_run" "$@"; }
# The data of a registry value; nothing when it is missing.
reg_value() {
  { w reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
    sed -n "s/^ *$2 \{1,\}REG_[A-Z_]* \{1,\}//p"
}
reg_has_key() { w reg query "$1" >/dev/null 2>&1; }
# Sets a PATH value back to `$2`, or removes it when that is empty.
reg_set_path() {
  if [ -n "$2" ]; then
    w reg add "$1" /v Path /t REG_EXPAND_SZ /d "$2" /f >/dev/null
  else
    w reg delete "$1" /v Path /f >/dev/null 2>&1 || true
  fi
}
win_env() { w cmd /c "echo %$1%" | tr -d '\r'; }
unix_path() { w winepath -u "$1" | tr -d '\r'; }
windows_path() { w winepath -w "$1" | tr -d '\r'; }

# Runs the uninstall command that `$1`, an uninstall key, gives.
uninstall() {
  local quiet exe args
  quiet="$(reg_value "$1" QuietUninstallString)"
  exe="${quiet#\"}"
  exe="${exe%%\"*}"
  args="${quiet##*\" }"
  # shellcheck disable=SC2086  # the uninstall command's arguments
  w "$exe" $args
}

# A round that failed half way leaves the prefix as it found it: what it
# installed uninstalled, the user's PATH as it was.
user_path_before="$(reg_value "$user_env" Path)"
leave_clean() {
  local hive
  for hive in HKCU HKLM; do
    if reg_has_key "$hive\$uninstall_key"; then uninstall "$hive\$uninstall_key" || true; fi
  done
  reg_set_path "$user_env" "$user_path_before"
  rm -rf "$work"
}
trap leave_clean EXIT

# One round: $1 the mode (CurrentUser or AllUsers), $2 whether the PATH
# must take the installed folder (1) or stay as it is (0).
round() {
  local mode="$1" path_added="$2" hive env menu expected_dir
  if [ "$mode" = AllUsers ]; then
    hive=HKLM env="$machine_env"
    expected_dir="$(win_env ProgramFiles)\\$name"
    menu="$(win_env ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs"
  else
    hive=HKCU env="$user_env"
    expected_dir="$(win_env LOCALAPPDATA)\\Programs\\$name"
    menu="$(win_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs"
  fi
  local key="$hive\\$uninstall_key" label="$mode, PATH kept"
  [ "$path_added" = 1 ] && label="$mode, PATH added"
  local t0=$SECONDS path_before
  path_before="$(reg_value "$env" Path)"
  reg_has_key "$key" && fail "$label: the uninstall key is there before the install"

  w "$setup" /S "/$mode" /AddToPath || fail "$label: the installer failed ($?)"

  # Registered under Apps and features, in the mode's own hive.
  reg_has_key "$key" || fail "$label: no uninstall key $key"
  local dir
  dir="$(reg_value "$key" InstallLocation)"
  [ "$dir" = "$expected_dir" ] || fail "$label: installed into '$dir', not '$expected_dir'"
  [ "$(reg_value "$key" DisplayName)" = "$name" ] || fail "$label: DisplayName"
  [ "$(reg_value "$key" DisplayVersion)" = "$version" ] || fail "$label: DisplayVersion"
  local quiet
  quiet="$(reg_value "$key" QuietUninstallString)"
  [ "$quiet" = "\"$dir\\uninstall.exe\" /$mode /S" ] || fail "$label: QuietUninstallString '$quiet'"

  # The package's files and the uninstaller, nothing else.
  local dir_unix lnk
  dir_unix="$(unix_path "$dir")"
  (cat "$package_files"; echo uninstall.exe) | sort >"$work/expected"
  (cd "$dir_unix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
  diff -u "$work/expected" "$work/installed" >&2 || fail "$label: the installed files differ (- missing, + extra)"
  lnk="$(unix_path "$menu\\$name.lnk")"
  [ -f "$lnk" ] || fail "$label: no Start-menu entry $menu\\$name.lnk"

  # The PATH: the folder added at the end, every other byte as it was; or
  # not touched at all.
  local path_after expected_path="$path_before"
  path_after="$(reg_value "$env" Path)"
  if [ "$path_added" = 1 ]; then
    expected_path="${path_before:+$path_before;}$dir"
  fi
  [ "$path_after" = "$expected_path" ] ||
    fail "$label: PATH after the install is '$path_after', not '$expected_path'"

  # Both programs, from where the installer put them.
  local said
  said="$(w "$dir_unix/quillmoor.exe" --version | tr -d '\r')"
  # The version, then the copyright and licence lines.
  [ "$(head -n 1 <<<"$said")" = "quillmoor $version" ] && grep -q '^Copyright' <<<"$said" ||
    fail "$label: quillmoor.exe --version said '$said'"
  rm -rf "$work/out-windows" "$work/out-linux"
  w "$dir_unix/quillmoor.exe" convert "$dir\\samples\\Voice_sample.dat" "$dir\\samples\\Arch_sample.dat" \
    -o "$(windows_path "$work")\\out-windows" >/dev/null 2>&1 || fail "$label: the sample conversion failed"
  "$linux_cli" convert "$dir_unix/samples/Voice_sample.dat" "$dir_unix/samples/Arch_sample.dat" \
    -o "$work/out-linux" >/dev/null 2>&1
  diff -r -q "$work/out-linux" "$work/out-windows" >&2 || fail "$label: the sample conversion differs"
  local converted
  converted="$(find "$work/out-windows" -type f | wc -l)"
  [ "$converted" -gt 0 ] || fail "$label: the sample conversion wrote nothing"
  local window="$dir_unix/quillmoor-converter.exe"
  # The window program answers --version on its standard output, when that
  # is given to it, without opening its window.
  said="$(timeout 120 "$wine_run" "$window" --version | tr -d '\r')" ||
    fail "$label: quillmoor-converter.exe --version failed"
  [ "$said" = "quillmoor-converter $version" ] ||
    fail "$label: quillmoor-converter.exe --version said '$said'"

  # Uninstalled as Apps and features does it silently. The uninstaller runs
  # on from a copy of itself after the program started here has ended, so
  # the round waits for its work to be done.
  uninstall "$key" || fail "$label: the uninstaller failed ($?)"
  for _ in $(seq 120); do
    reg_has_key "$key" || [ -e "$dir_unix" ] || break
    sleep 0.5
  done
  [ ! -e "$dir_unix" ] || fail "$label: left behind: $(cd "$dir_unix" && find . | tr '\n' ' ')"
  ! reg_has_key "$key" || fail "$label: the uninstall key is still there"
  [ ! -e "$lnk" ] || fail "$label: the Start-menu entry is still there"
  path_after="$(reg_value "$env" Path)"
  [ "$path_after" = "$path_before" ] ||
    fail "$label: PATH after the uninstall is '$path_after', not '$path_before'"
  echo "installer round, $label: installed into $dir, $converted sample files as this" \
    "machine's build makes them, uninstalled without a trace ($((SECONDS - t0)) s)"
}

round CurrentUser 1
round AllUsers 1
# A PATH longer than the installer's strings hold (1024 characters) is left
# exactly as it was, by the installer and by the uninstaller.
long="$(for i in $(seq 80); do printf 'C:\\Tools\\Folder%04d;' "$i"; done)C:\\Tools\\Last"
reg_set_path "$user_env" "$long"
[ "$(reg_value "$user_env" Path)" = "$long" ] || fail "the long PATH could not be set up"
round CurrentUser 0
