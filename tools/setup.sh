#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine, as root and without questions.
# Only what is missing is installed; a machine that has everything is left alone.
#
#   tools/setup.sh main   what building and running the launcher on Linux needs
#   tools/setup.sh test   everything: the Windows cross builds, Wine, the screen tools
#   tools/setup.sh fuzz   what the fuzz targets need: the main build's libraries and clang
set -euo pipefail

profile=${1:-test}

main_packages=(cmake ninja-build g++ locales libcurl4-openssl-dev ca-certificates
  libmariadb-dev firebird-dev libfbclient2 libssl-dev nlohmann-json3-dev
  mariadb-server firebird3.0-server firebird3.0-utils 7zip python3 openssl procps
  libcpp-httplib-dev pkgconf ccache libzstd-dev)
test_packages=(
  "${main_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  dpkg-dev xz-utils make patch libicu-dev
  wine wine64
  xvfb imagemagick fonts-liberation
  chromium chromium-driver python3-selenium
  python3 openssl curl time 7zip
  mariadb-server libmariadb-dev galera-4
  firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
)

case "$profile" in
  main) packages=("${main_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  fuzz) packages=("${main_packages[@]}" clang) ;;
  *) echo "usage: $0 main|test|fuzz" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep 'install ok installed' >/dev/null; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get=(apt-get -o DPkg::Lock::Timeout=900 -q -y)
  "${apt_get[@]}" update >/dev/null
  "${apt_get[@]}" install --no-install-recommends "${missing[@]}" >/dev/null
fi

# Brazilian regional formats for the tests and the demonstration.
if ! locale -a 2>/dev/null | grep -i '^pt_BR\.utf-\?8$' >/dev/null; then
  localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
fi
