# The machine's cache of the Windows builds of outside code that the Windows tests use, made from
# Debian's sources: the database clients of tools/mysql-client.sh and tools/firebird-client.sh,
# and the 7-Zip of tools/windows-7zip.sh (sourced by them, not run).
#
# A build lies in ${RZ_CLIENT_CACHE:-${XDG_CACHE_HOME:-~/.cache}/rizuviva}/<name>/<key>/, where
# the key is a digest of everything that goes into it: the script's build commands, the version
# of each source package, and the version of every package of the toolchain. A clone that finds
# its key there copies the files into its own build/ folder and builds nothing; a changed input
# gives a new key and a new build; an old key stays for the clones that still ask for it.

client_cache_root=${RZ_CLIENT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rizuviva}

# The installed version of each package named, one "name version" line each ("name -" when it is
# not installed, so that installing it later changes the key).
package_versions() {
  local package version
  for package in "$@"; do
    version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
    echo "$package ${version:--}"
  done
}

# The key of a build: a digest of the text on standard input.
cache_key() {
  sha256sum | cut -c1-24
}

# Copies the kept files of a key into the clone's folder (each <arch>/<file> and its
# built-from.txt), unless the folder already holds that key. Fails when the cache has not all of
# them.
restore_from_cache() {
  local kept=$1 target=$2 key=$3
  shift 3
  local arch file
  for arch in "$@"; do
    [[ -f "$kept/$arch/built-from.txt" ]] || return 1
  done
  for arch in "$@"; do
    if ! grep -qx "key $key" "$target/$arch/built-from.txt" 2>/dev/null; then
      rm -rf "$target/$arch.new"
      cp -r "$kept/$arch" "$target/$arch.new"
      rm -rf "$target/$arch"
      mv "$target/$arch.new" "$target/$arch"
    fi
  done
}

# Moves a finished build of one architecture into the cache under its key; a folder that is
# there already (another clone won the race) stays.
keep_in_cache() {
  local built=$1 kept=$2 arch=$3
  mkdir -p "$kept"
  if [[ -d "$kept/$arch" ]]; then
    rm -rf "$built"
  else
    mv "$built" "$kept/$arch"
  fi
}
