#!/usr/bin/env bash
# The Windows MySQL client that the Windows tests put beside their programs, and the one to serve
# as a Windows release's Essenciais/libmysql.dll (tools/sample-release.py --mysql-dll): MariaDB
# Connector/C, the libmariadb/ folder of Debian's own mariadb source package, cross-built with
# mingw-w64 for both Windows targets. Every client plugin and Schannel TLS are built in, so that
# the DLL imports system DLLs only and never looks for plugins under a folder of the build machine.
#
#   tools/mysql-client.sh   makes build/mysql-client/x64/libmysql.dll and
#                           build/mysql-client/x86/libmysql.dll, each with built-from.txt beside it
#
# The DLLs are kept in the machine's cache (tools/client_cache.sh), keyed by these commands, the
# toolchain files, the source package's version and the toolchain's: a clone on a machine that
# built them once only copies them. Fetching the source needs root (it adds deb-src entries made
# from the binary ones) and the network. CMAKE_BUILD_PARALLEL_LEVEL limits the compile jobs, as
# for any CMake build.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/client_cache.sh
source "$root/tools/client_cache.sh"
base=$root/build/mysql-client
cache=$client_cache_root/mysql-client
work=$base/work
started=$SECONDS
archs=(x64 x86)

mkdir -p "$base" "$cache"
exec 9>"$cache/.lock"
flock 9

apt_get=(apt-get -o DPkg::Lock::Timeout=900 -q -y)

# 1. The source. The connector has no source package of its own in Debian 12; it is a folder of
#    mariadb's. The version of the host's libmariadb-dev comes first, since the data layer compiles
#    against its headers; a version the mirror no longer serves gives way to the release's own.
fetch_source() {
  if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ &&
    ! grep -rqs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # Debian 12 writes its archives in the deb822 format; older machines carry one-line entries.
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >/etc/apt/sources.list.d/debian-src.sources
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-src.list
    fi
  fi
  # apt-cache says nothing and succeeds for a source it does not know.
  if [[ -z "$(apt-cache showsrc mariadb 2>/dev/null)" ]]; then
    "${apt_get[@]}" update >/dev/null
  fi
  local download=$work/download
  rm -rf "$download" "$work/source"
  mkdir -p "$download"
  (
    cd "$download"
    # As root apt downloads without its sandbox user (it says so); the files are checked
    # against the signed source index all the same.
    if [[ -z "$wanted" ]] || ! apt-get -q source --download-only "mariadb=$wanted"; then
      rm -f ./*
      apt-get -q source --download-only mariadb/bookworm
    fi
  ) >"$work/download.log" 2>&1 || {
    cat "$work/download.log" >&2
    return 1
  }
  local orig debian
  orig=$(ls "$download"/mariadb_*.orig.tar.gz | sort -V | tail -n 1)
  debian=$(ls "$download"/mariadb_*.debian.tar.xz | sort -V | tail -n 1)
  # Only the upstream folder is taken, with the Debian patches that change it, in the series'
  # order: the client that Debian builds. A patch that changes the folder and something else
  # too would need the rest of the tree, and stops the build.
  mkdir -p "$work/source" "$work/debian"
  tar -xzf "$orig" -C "$work/source" --strip-components=1 --wildcards '*/libmariadb/*'
  tar -xJf "$debian" -C "$work/debian" --strip-components=1 debian/patches
  local name options strip files applied=()
  while read -r name options || [[ -n "$name" ]]; do
    [[ -n "$name" && "$name" != \#* ]] || continue
    # A series line may give the patch's own strip level ("-p0"); -p1 otherwise.
    strip=-p1
    [[ "$options" =~ (^|[[:space:]])(-p[0-9]+) ]] && strip=${BASH_REMATCH[2]}
    files=$(sed -n 's|^+++ [^/[:space:]]*/\([^[:space:]]*\).*|\1|p' "$work/debian/patches/$name")
    grep '^libmariadb/' <<<"$files" >/dev/null || continue
    if grep -v '^libmariadb/' <<<"$files" >/dev/null; then
      echo "mysql-client: Debian's patch $name changes libmariadb/ and more;" \
        "this script takes libmariadb/ only" >&2
      return 1
    fi
    # Exactly as written: never a patch taken for reversed and undone, never one moved by fuzz.
    patch -d "$work/source" "$strip" --forward --fuzz=0 --batch --quiet \
      <"$work/debian/patches/$name" || {
      echo "mysql-client: Debian's patch $name does not apply to libmariadb/" >&2
      return 1
    }
    applied+=("$name")
  done <"$work/debian/patches/series"
  {
    basename "$orig" .orig.tar.gz | sed 's/^mariadb_/mariadb /'
    local patch_name
    for patch_name in "${applied[@]}"; do echo "with Debian's patch $patch_name"; done
  } >"$work/source/version.txt"
  rm -rf "$download" "$work/debian"
}

source_dir=$work/source/libmariadb

# Sizes of the structures that the launcher passes to the client in arrays, as one compiler sees
# them through one set of headers. They are read from the compiler's assembly, so that the 32-bit
# build needs nothing that runs.
layout() {
  local triple=$1
  shift
  printf '%s\n' '#include <mysql.h>' \
    'const unsigned rz_MYSQL_BIND = sizeof(MYSQL_BIND);' \
    'const unsigned rz_MYSQL_FIELD = sizeof(MYSQL_FIELD);' \
    'const unsigned rz_MYSQL_TIME = sizeof(MYSQL_TIME);' \
    'const unsigned rz_my_bool = sizeof(my_bool);' |
    "$triple-gcc-posix" -x c -S "$@" -o - - |
    awk '/^_?rz_[A-Za-z_]*:$/ { name = $1; sub(/^_?rz_/, "", name); sub(/:$/, "", name) }
      name != "" && $1 == ".long" { print "sizeof " name " " $2; name = "" }'
}

build_arch() {
  local arch=$1 triple toolchain
  case "$arch" in
    x64) triple=x86_64-w64-mingw32 toolchain=$root/cmake/mingw-x86_64.cmake ;;
    x86) triple=i686-w64-mingw32 toolchain=$root/cmake/mingw-i686.cmake ;;
  esac
  local build=$work/build-$arch out=$work/keep/$arch log=$work/$arch.log arch_started=$SECONDS
  rm -rf "$build" "$out"
  mkdir -p "$out"
  # MSVC drops __stdcall from a function with variable arguments without a word; GCC calls the
  # definition of mysql_load_plugin a conflict with its declaration, which has no STDCALL. The
  # definition loses it too: the same caller-cleaned function MSVC makes of it.
  sed -i '/^struct st_mysql_client_plugin \* STDCALL$/{N;s/ STDCALL\nmysql_load_plugin(/\nmysql_load_plugin(/}' \
    "$source_dir/libmariadb/ma_client_plugin.c.in"
  local plugins=()
  for plugin in DIALOG CLIENT_ED25519 CACHING_SHA2_PASSWORD SHA256_PASSWORD MYSQL_CLEAR_PASSWORD \
    PVIO_SHMEM; do
    plugins+=("-DCLIENT_PLUGIN_$plugin=STATIC")
  done
  # Built for Windows 7, the oldest system the launcher runs on, as the launcher itself is: the
  # headers then give Windows 7's sizes, and the client hands Windows the structures of the
  # version it was built for. With the headers' default (Windows 10) the chain engine of a
  # release database's CA file (ReleaseDbCa) is asked for with Windows 8's larger configuration,
  # which Windows 7 predates and Wine refuses (E_INVALIDARG).
  if ! {
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF \
      -DCMAKE_C_FLAGS="-D_WIN32_WINNT=0x0601 -DWINVER=0x0601" \
      -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -s" "${plugins[@]}" &&
      cmake --build "$build" --target libmariadb
  } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "mysql-client: the $arch build failed; its log is $log" >&2
    return 1
  fi
  cp "$build/libmariadb/libmariadb.dll" "$out/libmysql.dll"

  # 2. What the launcher relies on. Only system DLLs are imported: a shop's machine has no mingw
  #    runtime.
  local imports
  imports=$("$triple-objdump" -p "$out/libmysql.dll" | awk '/DLL Name:/ { print $3 }')
  local system='kernel32|advapi32|ws2_32|crypt32|secur32|shlwapi|msvcrt|user32|bcrypt|ncrypt'
  if grep -qivE "^($system)\.dll$" <<<"$imports"; then
    echo "mysql-client: the $arch DLL imports more than system DLLs:" $imports >&2
    return 1
  fi
  # Every function the release connection resolves is exported by its plain name (32-bit
  # __stdcall names without their @ suffix, as LoadLibrary users expect).
  local exports missing=()
  exports=$("$triple-objdump" -p "$out/libmysql.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '{ print $NF }')
  for name in $(grep -o 'Resolve(library, api->[a-z_]*, "[a-z_]*")' "$root/src/data/mysql_api.cpp" |
    sed 's/.*"\(.*\)")/\1/'); do
    grep -qx "$name" <<<"$exports" || missing+=("$name")
  done
  if ((${#missing[@]})); then
    echo "mysql-client: the $arch DLL does not export ${missing[*]}" >&2
    return 1
  fi
  # The launcher compiles against the host's libmariadb-dev headers: the DLL's own must lay the
  # structures out the same way.
  local ours theirs
  ours=$(layout "$triple" -I/usr/include/mariadb)
  theirs=$(layout "$triple" -I"$source_dir/include" -I"$build/include")
  if [[ $(wc -l <<<"$ours") != 4 || "$ours" != "$theirs" ]]; then
    echo "mysql-client: the $arch DLL's structures differ from the host's mysql.h:" >&2
    diff <(echo "$ours") <(echo "$theirs") >&2 || true
    return 1
  fi

  {
    cat "$work/source/version.txt"
    echo "key $key"
    echo "$ours"
  } >"$out/built-from.txt"
  rm -rf "$build"
  echo "mysql-client: $arch/libmysql.dll ($(stat -c %s "$out/libmysql.dll") bytes) built in" \
    "$((SECONDS - arch_started)) s"
}

wanted=$(dpkg-query -W -f='${source:Version}' libmariadb-dev 2>/dev/null || true)

# What a kept DLL was built from: the functions above as bash reads them (comments aside), the
# toolchain files, the source's version and the toolchain's packages.
key=$({
  declare -f fetch_source layout build_arch
  cat "$root"/cmake/mingw-*.cmake
  echo "mariadb $wanted"
  package_versions g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
    binutils-mingw-w64-i686 mingw-w64-x86-64-dev mingw-w64-i686-dev cmake ninja-build
} | cache_key)
kept=$cache/$key

if restore_from_cache "$kept" "$base" "$key" "${archs[@]}"; then
  echo "mysql-client: kept build $key (x64, x86) in $base"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
echo "mysql-client: building $key; fetching Debian's mariadb source"
fetch_source
echo "mysql-client: $(tr "\n" " " <"$work/source/version.txt")fetched in $((SECONDS - started)) s"
for arch in "${archs[@]}"; do
  if [[ ! -f "$kept/$arch/built-from.txt" ]]; then
    build_arch "$arch"
    keep_in_cache "$work/keep/$arch" "$kept" "$arch"
  fi
done
restore_from_cache "$kept" "$base" "$key" "${archs[@]}"
rm -rf "$work"
echo "mysql-client: done in $((SECONDS - started)) s: $base/{x64,x86}/libmysql.dll"
