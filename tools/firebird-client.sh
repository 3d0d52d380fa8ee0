#!/usr/bin/env bash
# The Windows Firebird client that the Windows tests put beside their programs, and the one to
# serve as a Windows release's Essenciais/fbclient.dll (tools/sample-release.py --firebird-dll):
# fbclient.dll of Firebird 3.0, built with mingw-w64 from Debian's own firebird3.0 source, the
# version of the host's firebird-dev whose ibase.h the launcher compiles against.
#
#   tools/firebird-client.sh   makes build/firebird-client/x64/fbclient.dll and
#                              build/firebird-client/x86/fbclient.dll, each with built-from.txt
#
# The DLLs are kept in the machine's cache (tools/client_cache.sh), keyed by these commands, the
# source packages' versions and the toolchain's: a clone on a machine that built them once only
# copies them. A build needs root (it adds deb-src entries made from the binary ones), the
# network and about 6 minutes of compiling per architecture on two cores; RZ_CLIENT_BUILD_JOBS
# sets the compile jobs (2).
#
# Debian's repack leaves out the files that Firebird's own build generates; they are made here from
# the same source with native tools: cloop (the C++ interfaces), btyacc (the parser's token
# numbers), gpre against a metadata database made by the host's embedded engine (the array and
# blob helpers). The files compiled are those of the Windows projects that make up fbclient.dll
# (common, remote, yvalve). There is no wire compression: zlib would be one more DLL to ship.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/client_cache.sh
source "$root/tools/client_cache.sh"
base=$root/build/firebird-client
cache=$client_cache_root/firebird-client
jobs=${RZ_CLIENT_BUILD_JOBS:-2}
started=$SECONDS
archs=(x64 x86)

mkdir -p "$base" "$cache"
exec 9>"$cache/.lock"
flock 9

fb_package=firebird-dev
tm_package=libtommath1
fb_version=$(dpkg-query -W -f='${source:Version}' "$fb_package")
tm_version=$(dpkg-query -W -f='${source:Version}' "$tm_package")

# 1. The sources, with Debian's patches applied; a version the mirror no longer serves gives way
#    to the release's own.
fetch_sources() {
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
  if [[ -z "$(apt-cache showsrc firebird3.0 2>/dev/null)" ]]; then
    apt-get -o DPkg::Lock::Timeout=900 -q -y update >/dev/null
  fi
  rm -rf "$work/source"
  mkdir -p "$work/source"
  (
    cd "$work/source"
    # As root apt downloads without its sandbox user (it says so); the files are checked
    # against the signed source index all the same.
    apt-get -q source "firebird3.0=$fb_version" || apt-get -q source firebird3.0/bookworm
    apt-get -q source "libtommath=$tm_version" || apt-get -q source libtommath/bookworm
  ) >"$work/download.log" 2>&1 || {
    cat "$work/download.log" >&2
    return 1
  }
  src=$(ls -d "$work"/source/firebird3.0-*/ | head -n 1)
  src=${src%/}
  tommath=$(ls -d "$work"/source/libtommath-*/ | head -n 1)
  tommath=${tommath%/}
  sed -n 's/^Version: //p' "$work"/source/firebird3.0_*.dsc | sed 's/^/firebird3.0 /' \
    >"$work/source/versions.txt"
  sed -n 's/^Version: //p' "$work"/source/libtommath_*.dsc | sed 's/^/libtommath /' \
    >>"$work/source/versions.txt"
}

# 2. What the repack leaves out, made once for both architectures.
generate() {
  local gen=$work/gen
  rm -rf "$gen"
  mkdir -p "$gen/include/gen" "$gen/include/firebird" "$gen/yvalve" "$gen/parse" "$gen/meta/lock" \
    "$gen/tools" "$work/include"
  # The C++ interfaces (IdlFbInterfaces.h), by cloop.
  g++ -O1 -w -o "$gen/tools/cloop" "$src"/extern/cloop/src/cloop/*.cpp
  "$gen/tools/cloop" "$src/src/include/firebird/FirebirdInterface.idl" c++ \
    "$gen/include/firebird/IdlFbInterfaces.h" IDL_FB_INTERFACES_H Firebird I
  # The parser's token numbers (gen/parse.h, which common/keywords.cpp reads), by btyacc.
  mkdir -p "$gen/tools/btyacc"
  cp "$src"/extern/btyacc/*.[ch] "$gen/tools/btyacc/"
  gcc -O1 -w -o "$gen/tools/btyacc/btyacc" "$gen"/tools/btyacc/*.c
  (
    cd "$gen/parse"
    sed -n '/%type .*/p' <"$src/src/dsql/parse.y" >types.y
    sed 's/%type .*//' <"$src/src/dsql/parse.y" >y.y
    "$gen/tools/btyacc/btyacc" -l -d -S "$src/src/dsql/btyacc_fb.ske" y.y
    cp y_tab.h "$gen/include/gen/parse.h"
  )
  # The array and blob helpers of the client, by gpre against a metadata database that the
  # host's embedded engine makes, in a lock folder of its own.
  (
    cd "$gen/meta"
    export FIREBIRD_LOCK=$gen/meta/lock
    isql-fb -q -user SYSDBA -i "$src/src/dbs/metadata.sql"
    ln -sf metadata.fdb yachts.lnk
    gpre -m -z -n "$src/src/yvalve/array.epp" "$gen/yvalve/array.cpp"
    gpre -m -z -n "$src/src/yvalve/blob.epp" "$gen/yvalve/blob.cpp"
  )
  # The Windows build's configuration header, as mingw needs it.
  cat >"$gen/include/gen/autoconfig.h" <<'EOF'
#ifndef FB_MINGW_AUTOCONFIG_H
#define FB_MINGW_AUTOCONFIG_H
#include <_mingw.h>
#define HAVE_SOCKLEN_T 1
#include "autoconfig_msvc.h"
#undef HAVE_ZLIB_H
/* The 32-bit floating-point guard calls __control87_2, which the msvcrt.dll that mingw links
   against lacks. GCC's 32-bit code computes on the x87 unit, whose control word _control87
   sets; the SSE word is left as the system gives it. */
#if defined(__i386__) && defined(__cplusplus)
#include <float.h>
static inline int __control87_2(unsigned int value, unsigned int mask, unsigned int* x87,
                                unsigned int* sse)
{
	const unsigned int word = _control87(value, mask);
	if (x87) *x87 = word;
	if (sse) *sse = word;
	return 1;
}
#endif
#endif
EOF
  # The ICU headers (the client loads ICU at run time only when it needs it) and lower-case
  # stand-ins for the headers that the source names in their Windows SDK spelling.
  cp -r /usr/include/unicode "$work/include/"
  # The host's ibase.h alone, for the layout check: /usr/include is no folder for a Windows build.
  mkdir -p "$work/host-include"
  cp /usr/include/ibase.h "$work/host-include/"
  local header
  for header in Security WinSock2 Windows Winsock2 Ws2tcpip Wspiapi; do
    echo "#include <${header,,}.h>" >"$work/include/$header.h"
  done
  # Debian's server-startup patch signals the parent with kill() in remote/inet.cpp, which
  # Windows has not; the lines stay for the other systems.
  if ! grep -q 'ifndef WIN_NT // FB_SIGNAL_PROCESS' "$src/src/remote/inet.cpp"; then
    sed -i -e 's|^\tchar \*parent_pid;$|#ifndef WIN_NT // FB_SIGNAL_PROCESS\n&|' \
      -e '/kill(atoi(parent_pid), SIGUSR1);/{n;s|$|\n#endif|}' "$src/src/remote/inet.cpp"
  fi
  # The files of the three Windows projects.
  local project
  for project in common remote yvalve; do
    grep -o 'ClCompile Include="[^"]*"' "$src/builds/win32/msvc10/$project.vcxproj" |
      sed 's/ClCompile Include="..\\..\\..\\//; s/"$//; s/\\/\//g'
  done | sort -u >"$gen/sources.txt"
}

# Sizes and places of what the launcher hands to the client, as one compiler sees them through
# one set of headers, read from its assembly so that the 32-bit build needs nothing that runs.
layout() {
  local triple=$1 include=$2
  printf '%s\n' '#include <stddef.h>' '#include <ibase.h>' \
    'const unsigned rz_XSQLVAR = sizeof(XSQLVAR);' \
    'const unsigned rz_XSQLDA = sizeof(XSQLDA);' \
    'const unsigned rz_XSQLVAR_sqldata = offsetof(XSQLVAR, sqldata);' \
    'const unsigned rz_XSQLVAR_sqlind = offsetof(XSQLVAR, sqlind);' \
    'const unsigned rz_ISC_STATUS = sizeof(ISC_STATUS);' \
    'const unsigned rz_isc_db_handle = sizeof(isc_db_handle);' |
    "$triple-gcc-posix" -x c -S -I"$include" -o - - |
    awk '/^_?rz_[A-Za-z_]*:$/ { name = $1; sub(/^_?rz_/, "", name); sub(/:$/, "", name) }
      name != "" && $1 == ".long" { print name " " $2; name = "" }'
}

# 3. One architecture: compile, link against Firebird's own export list, check.
build_arch() {
  local arch=$1 triple
  case "$arch" in
    x64) triple=x86_64-w64-mingw32 ;;
    x86) triple=i686-w64-mingw32 ;;
  esac
  local out=$work/$arch arch_started=$SECONDS
  rm -rf "$out"
  mkdir -p "$out/obj"
  cp "$work/gen/sources.txt" "$out/sources.txt"
  cat >"$out/Makefile" <<EOF
S := $src
G := $work/gen
TM := $tommath
INC := $work/include
CXX := $triple-g++-posix
CC := $triple-gcc-posix
AR := $triple-ar
EOF
  cat >>"$out/Makefile" <<'EOF'
DEFS := -DMINGW -DWIN_NT -DWIN32_LEAN_AND_MEAN -DUCHAR_TYPE=uint16_t -DNDEBUG -DSUPERCLIENT
CXXFLAGS := -O2 -std=gnu++03 -fno-delete-null-pointer-checks -fno-lifetime-dse \
  -fno-strict-aliasing -mthreads -w $(DEFS) -I$(G)/include -I$(G)/include/firebird \
  -I$(S)/src/include/gen -I$(S)/src/include -I$(TM) -I$(INC)
OBJS := $(patsubst %.cpp,obj/%.o,$(shell cat sources.txt))
TMOBJS := $(patsubst $(TM)/%.c,obj/tommath/%.o,$(wildcard $(TM)/bn*.c))
all: fbclient.dll
obj/gen/%.o: $(G)/%.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) -c $< -o $@
obj/src/common/CRC32C.o: $(S)/src/common/CRC32C.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) -msse4.2 -c $< -o $@
obj/src/%.o: $(S)/src/%.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) -c $< -o $@
obj/tommath/%.o: $(TM)/%.c
	@mkdir -p $(dir $@)
	$(CC) -O2 -I$(TM) -c $< -o $@
libtommath.a: $(TMOBJS)
	$(AR) rcs $@ $^
fbclient.dll: $(OBJS) libtommath.a
	$(CXX) -shared -o $@ $(OBJS) $(S)/builds/win32/defs/firebird.def libtommath.a \
	  -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup -Wl,-s \
	  -lws2_32 -lmpr -ladvapi32 -luser32 -lshell32 -lole32
EOF
  if ! nice -n 19 make -C "$out" -j"$jobs" >"$out/make.log" 2>&1; then
    tail -n 40 "$out/make.log" >&2
    echo "firebird-client: the $arch build failed; its log is $out/make.log" >&2
    return 1
  fi
  local dll=$out/fbclient.dll

  # A shop's machine has no mingw runtime: only system DLLs may be imported.
  local imports system='kernel32|advapi32|ws2_32|mpr|user32|shell32|ole32|msvcrt'
  imports=$("$triple-objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }')
  if grep -qivE "^($system)\.dll$" <<<"$imports"; then
    echo "firebird-client: the $arch DLL imports more than system DLLs:" $imports >&2
    return 1
  fi
  # Every function the local connection resolves is exported under its plain name (32-bit
  # __stdcall names without their @ suffix, as GetProcAddress users expect).
  local exports missing=() name
  exports=$("$triple-objdump" -p "$dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '{ print $NF }')
  for name in $(grep -o 'Resolve(library, api->[a-z_]*, "[a-z_]*")' \
    "$root/src/data/firebird_api.cpp" | sed 's/.*"\(.*\)")/\1/'); do
    grep -qx "$name" <<<"$exports" || missing+=("$name")
  done
  if ((${#missing[@]})); then
    echo "firebird-client: the $arch DLL does not export ${missing[*]}" >&2
    return 1
  fi
  # The launcher compiles against the host's ibase.h (firebird-dev); the source's own headers
  # must lay out what crosses into the DLL the same way.
  local ours theirs
  ours=$(layout "$triple" "$work/host-include")
  theirs=$(layout "$triple" "$src/src/include")
  if [[ $(wc -l <<<"$ours") != 6 || "$ours" != "$theirs" ]]; then
    echo "firebird-client: the $arch DLL's structures differ from the host's ibase.h:" >&2
    diff <(echo "$ours") <(echo "$theirs") >&2 || true
    return 1
  fi

  mkdir -p "$work/keep/$arch"
  cp "$dll" "$work/keep/$arch/fbclient.dll"
  {
    cat "$work/source/versions.txt"
    echo "key $key"
    echo "$ours"
  } >"$work/keep/$arch/built-from.txt"
  echo "firebird-client: $arch/fbclient.dll ($(stat -c %s "$dll") bytes) built in" \
    "$((SECONDS - arch_started)) s"
}

# What a kept DLL was built from: the commands above as bash reads them (comments aside), the
# sources' versions and the toolchain that compiled them or generated their files.
key=$({
  declare -f fetch_sources generate layout build_arch
  echo "firebird3.0 $fb_version"
  echo "libtommath $tm_version"
  package_versions g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
    binutils-mingw-w64-i686 mingw-w64-x86-64-dev mingw-w64-i686-dev g++-12 gcc-12 \
    firebird3.0-utils firebird3.0-server-core libicu-dev firebird-dev
} | cache_key)
kept=$cache/$key

if restore_from_cache "$kept" "$base" "$key" "${archs[@]}"; then
  echo "firebird-client: kept build $key (x64, x86) in $base"
  exit 0
fi

work=$base/work
rm -rf "$work"
mkdir -p "$work"
echo "firebird-client: building $key from firebird3.0 $fb_version"
fetch_sources
generate >"$work/generate.log" 2>&1 || {
  tail -n 40 "$work/generate.log" >&2
  echo "firebird-client: making the generated files failed; the log is $work/generate.log" >&2
  exit 1
}
for arch in "${archs[@]}"; do
  if [[ ! -f "$kept/$arch/built-from.txt" ]]; then
    build_arch "$arch"
    keep_in_cache "$work/keep/$arch" "$kept" "$arch"
  fi
done
restore_from_cache "$kept" "$base" "$key" "${archs[@]}"
rm -rf "$work"
echo "firebird-client: done in $((SECONDS - started)) s: $base/{x64,x86}/fbclient.dll"
