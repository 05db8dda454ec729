#!/usr/bin/env bash
# Installs the Debian packages that some uses need, from the one list beside
# this script: ensure-packages.sh [--for WHAT] USE...   (USE: build, lab, test,
# demo). Says first which packages are missing and why, then installs them
# with apt-get (through sudo when not root). With PHM210_NO_INSTALL=1, or
# without apt-get or sudo, it prints the one command to run instead and ends
# with status 1. Nothing is done where dpkg cannot tell what is installed
# (another system): the build then says what it left out.
# With BUILD_DIR set to a configured build, that build is configured again
# after an installation, so that it finds what was installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# PHM210_PACKAGE_LIST names another list (for the tests of this script).
list=${PHM210_PACKAGE_LIST:-$here/debian-packages.txt}

what="this command"
if [ "${1:-}" = --for ]; then
  what=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--for WHAT] USE..." >&2; exit 2; }

command -v dpkg-query >/dev/null || exit 0

installed() {
  [ "$(dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
reasons=()
while read -r package uses why; do
  case $package in '' | '#'*) continue ;; esac
  for use in "$@"; do
    if [[ ",$uses," == *",$use,"* ]]; then
      installed "$package" || { missing+=("$package"); reasons+=("$why"); }
      break
    fi
  done
done <"$list"
[ ${#missing[@]} -gt 0 ] || exit 0

echo "$what needs these Debian packages, which are not installed:"
for i in "${!missing[@]}"; do
  printf '  %-20s %s\n' "${missing[$i]}" "${reasons[$i]}"
done

install_command=(apt-get install -y -q "${missing[@]}")
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
cannot=
if [ "${PHM210_NO_INSTALL:-}" = 1 ]; then
  cannot="PHM210_NO_INSTALL=1 is set"
elif ! command -v apt-get >/dev/null; then
  cannot="apt-get is not at hand"
elif [ ${#sudo[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
  cannot="this user is not root and sudo is not at hand"
fi
if [ -n "$cannot" ]; then
  echo "They are not installed here ($cannot). Install them with:"
  echo "  sudo ${install_command[*]}"
  echo "then run $what again."
  exit 1
fi >&2

echo "Installing them (a minute or two): ${sudo[*]}${sudo:+ }${install_command[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -q >/dev/null ||
    ! "${sudo[@]}" "${install_command[@]}" >/dev/null; then
  echo "The installation failed. Install them by hand with:" >&2
  echo "  sudo ${install_command[*]}" >&2
  exit 1
fi
echo "Installed: ${missing[*]}"

# A build configured without them must look for them again.
if [ -n "${BUILD_DIR:-}" ] && [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$here/../.." -B "$BUILD_DIR" >/dev/null
fi
