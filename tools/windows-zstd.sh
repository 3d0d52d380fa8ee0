#!/usr/bin/env bash
# The Windows libzstd that the Windows launcher links (binary patches of its updates): Debian's
# own libzstd source, cross-built with mingw-w64 as a static library for 64-bit and 32-bit
# Windows, without threads, legacy formats or programs (the launcher only decompresses patches;
# the release desk, a Linux program, makes them with Debian's libzstd-dev).
#
#   tools/windows-zstd.sh   makes build/windows-zstd/<x64|x86>/{include,lib/libzstd.a} with
#                           built-from.txt beside them
#
# The library is kept in the machine's cache (tools/client_cache.sh), keyed by these commands,
# the source package's version and the toolchain's: a clone on a machine that built it once only
# copies it. A build needs root (it adds deb-src entries made from the binary ones), the network
# and under a minute of compiling; RZ_CLIENT_BUILD_JOBS sets the compile jobs (2).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/client_cache.sh
source "$root/tools/client_cache.sh"
base=$root/build/windows-zstd
cache=$client_cache_root/windows-zstd
jobs=${RZ_CLIENT_BUILD_JOBS:-2}
started=$SECONDS
archs=(x64 x86)

mkdir -p "$base" "$cache"
exec 9>"$cache/.lock"
flock 9

# The version of the host's libzstd, the one the release desk makes patches with.
version=$(dpkg-query -W -f='${source:Version}' libzstd-dev)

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
  if [[ -z "$(apt-cache showsrc libzstd 2>/dev/null)" ]]; then
    apt-get -o DPkg::Lock::Timeout=900 -q -y update >/dev/null
  fi
  rm -rf "$work/source"
  mkdir -p "$work/source"
  (
    cd "$work/source"
    # As root apt downloads without its sandbox user (it says so); the files are checked
    # against the signed source index all the same.
    apt-get -q source "libzstd=$version" || apt-get -q source libzstd/bookworm
  ) >"$work/download.log" 2>&1 || {
    cat "$work/download.log" >&2
    return 1
  }
  src=$(ls -d "$work"/source/libzstd-*/ | head -n 1)
  src=${src%/}
  sed -n 's/^Version: //p' "$work"/source/libzstd_*.dsc | sed 's/^/libzstd /' \
    >"$work/source/version.txt"
}

# 2. The library's own CMake build with the posix-thread mingw compilers.
build_arch() {
  local arch=$1 triple
  case "$arch" in
    x64) triple=x86_64-w64-mingw32 ;;
    x86) triple=i686-w64-mingw32 ;;
  esac
  local out=$work/keep/$arch arch_started=$SECONDS
  rm -rf "$work/$arch" "$out"
  mkdir -p "$out/include" "$out/lib"
  if ! nice -n 19 cmake -S "$src/build/cmake" -B "$work/$arch" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$triple-gcc-posix" -DCMAKE_CXX_COMPILER="$triple-g++-posix" \
    -DCMAKE_RC_COMPILER="$triple-windres" -DCMAKE_AR="$(command -v "$triple-ar")" \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF \
    -DZSTD_LEGACY_SUPPORT=OFF >"$work/$arch.log" 2>&1 ||
    ! nice -n 19 cmake --build "$work/$arch" -j "$jobs" >>"$work/$arch.log" 2>&1; then
    tail -n 40 "$work/$arch.log" >&2
    echo "windows-zstd: the $arch build failed; its log is $work/$arch.log" >&2
    return 1
  fi
  cp "$work/$arch/lib/libzstd.a" "$out/lib/"
  cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$out/include/"
  {
    cat "$work/source/version.txt"
    echo "key $key"
  } >"$out/built-from.txt"
  echo "windows-zstd: $arch/lib/libzstd.a ($(stat -c %s "$out/lib/libzstd.a") bytes) built in" \
    "$((SECONDS - arch_started)) s"
}

# What a kept library was built from: the commands above as bash reads them (comments aside),
# the source's version and the toolchain's packages.
key=$({
  declare -f fetch_source build_arch
  echo "libzstd $version"
  package_versions g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
    binutils-mingw-w64-i686 mingw-w64-x86-64-dev mingw-w64-i686-dev cmake ninja-build
} | cache_key)
kept=$cache/$key

if restore_from_cache "$kept" "$base" "$key" "${archs[@]}"; then
  echo "windows-zstd: kept build $key (${archs[*]}) in $base"
  exit 0
fi

work=$base/work
rm -rf "$work"
mkdir -p "$work"
echo "windows-zstd: building $key from libzstd $version"
fetch_source
for arch in "${archs[@]}"; do
  build_arch "$arch"
  keep_in_cache "$work/keep/$arch" "$kept" "$arch"
done
restore_from_cache "$kept" "$base" "$key" "${archs[@]}"
rm -rf "$work"
echo "windows-zstd: done in $((SECONDS - started)) s: $base/{x64,x86}/lib/libzstd.a"
