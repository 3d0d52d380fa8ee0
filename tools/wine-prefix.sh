#!/usr/bin/env bash
# Creates a headless Wine prefix in which the launcher's window can be drawn and photographed:
# a 1280x800 virtual desktop (so no window manager is needed) and "Segoe UI" mapped onto
# Liberation Sans, which this machine has. Running it again on a finished prefix does nothing.
#
#   tools/wine-prefix.sh PREFIX_DIR
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 PREFIX_DIR" >&2
  exit 2
fi

mkdir -p "$1"
prefix=$(cd "$1" && pwd)
marker="$prefix/.rizuviva-prefix-ready"
if [[ -f "$marker" ]]; then
  exit 0
fi

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask questions.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Creating a prefix needs no display; with one set, wineboot could open dialogs on it.
unset DISPLAY WAYLAND_DISPLAY

wineboot -i >/dev/null 2>&1
wineserver -w

registry_file=$(mktemp --suffix=.reg)
trap 'rm -f "$registry_file"' EXIT
# regedit reads UTF-16 files; a REGEDIT4 file in ASCII is read as is.
cat >"$registry_file" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1280x800"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Segoe UI"="Liberation Sans"
"Segoe UI Light"="Liberation Sans"
REG
wine regedit /S "$(winepath -w "$registry_file" 2>/dev/null)" >/dev/null 2>&1
wineserver -w

touch "$marker"
