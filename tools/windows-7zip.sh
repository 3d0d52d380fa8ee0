#!/usr/bin/env bash
# The Windows 7-Zip that the whole Windows visits under Wine serve as a release's archiver
# (Ferramentas\7z.exe), so that the database archives of an installation and an update are really
# unpacked there: the console 7-Zip (7za: 7z, zip and the other common formats, no 7z.dll needed)
# of Debian's own 7zip source, cross-built with mingw-w64 for 64-bit Windows.
#
#   tools/windows-7zip.sh   makes build/windows-7zip/x64/7z.exe with built-from.txt beside it
#
# The program is kept in the machine's cache (tools/client_cache.sh), keyed by these commands,
# the source package's version and the toolchain's: a clone on a machine that built it once only
# copies it. A build needs root (it adds deb-src entries made from the binary ones), the network
# and about 3 minutes of compiling on two cores; RZ_CLIENT_BUILD_JOBS sets the compile jobs (2).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/client_cache.sh
source "$root/tools/client_cache.sh"
base=$root/build/windows-7zip
cache=$client_cache_root/windows-7zip
jobs=${RZ_CLIENT_BUILD_JOBS:-2}
started=$SECONDS
archs=(x64)

mkdir -p "$base" "$cache"
exec 9>"$cache/.lock"
flock 9

# The version of the host's 7-Zip, the one the Linux tests unpack with.
version=$(dpkg-query -W -f='${source:Version}' 7zip)

# 1. The source, with Debian's patches applied; a version the mirror no longer serves gives way
#    to the release's own.
fetch_source() {
  if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ &&
    ! grep -rqs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >/etc/apt/sources.list.d/debian-src.sources
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-src.list
    fi
  fi
  # apt-cache says nothing and succeeds for a source it does not know.
  if [[ -z "$(apt-cache showsrc 7zip 2>/dev/null)" ]]; then
    apt-get -o DPkg::Lock::Timeout=900 -q -y update >/dev/null
  fi
  rm -rf "$work/source"
  mkdir -p "$work/source"
  (
    cd "$work/source"
    # As root apt downloads without its sandbox user (it says so); the files are checked
    # against the signed source index all the same.
    apt-get -q source "7zip=$version" || apt-get -q source 7zip/bookworm
  ) >"$work/download.log" 2>&1 || {
    cat "$work/download.log" >&2
    return 1
  }
  src=$(ls -d "$work"/source/7zip-*/ | head -n 1)
  src=${src%/}
  sed -n 's/^Version: //p' "$work"/source/7zip_*.dsc | sed 's/^/7zip /' >"$work/source/version.txt"
}

# 2. 7-Zip's own makefile for mingw; MSYSTEM makes it use the shell's tools instead of cmd's.
build_arch() {
  local arch=$1 triple
  case "$arch" in
    x64) triple=x86_64-w64-mingw32 ;;
  esac
  local bundle=$src/CPP/7zip/Bundles/Alone out=$work/keep/$arch arch_started=$SECONDS
  rm -rf "$bundle/_o" "$out"
  mkdir -p "$out"
  if ! nice -n 19 make -C "$bundle" -f makefile.gcc -j"$jobs" IS_MINGW=1 MSYSTEM=1 \
    CC="$triple-gcc-posix" CXX="$triple-g++-posix" RC="$triple-windres" \
    >"$work/$arch.log" 2>&1; then
    tail -n 40 "$work/$arch.log" >&2
    echo "windows-7zip: the $arch build failed; its log is $work/$arch.log" >&2
    return 1
  fi
  cp "$bundle/_o/7za.exe" "$out/7z.exe"
  "$triple-strip" "$out/7z.exe"
  # A shop's machine has no mingw runtime: only system DLLs may be imported.
  local imports system='kernel32|advapi32|user32|oleaut32|ole32|shell32|msvcrt|psapi|shlwapi'
  imports=$("$triple-objdump" -p "$out/7z.exe" | awk '/DLL Name:/ { print $3 }')
  if grep -qivE "^($system)\.dll$" <<<"$imports"; then
    echo "windows-7zip: the $arch program imports more than system DLLs:" $imports >&2
    return 1
  fi
  {
    cat "$work/source/version.txt"
    echo "key $key"
  } >"$out/built-from.txt"
  echo "windows-7zip: $arch/7z.exe ($(stat -c %s "$out/7z.exe") bytes) built in" \
    "$((SECONDS - arch_started)) s"
}

# What a kept program was built from: the commands above as bash reads them (comments aside),
# the source's version and the toolchain's packages.
key=$({
  declare -f fetch_source build_arch
  echo "7zip $version"
  package_versions g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev make
} | cache_key)
kept=$cache/$key

if restore_from_cache "$kept" "$base" "$key" "${archs[@]}"; then
  echo "windows-7zip: kept build $key (x64) in $base"
  exit 0
fi

work=$base/work
rm -rf "$work"
mkdir -p "$work"
echo "windows-7zip: building $key from 7zip $version"
fetch_source
for arch in "${archs[@]}"; do
  build_arch "$arch"
  keep_in_cache "$work/keep/$arch" "$kept" "$arch"
done
restore_from_cache "$kept" "$base" "$key" "${archs[@]}"
rm -rf "$work"
echo "windows-7zip: done in $((SECONDS - started)) s: $base/x64/7z.exe"
