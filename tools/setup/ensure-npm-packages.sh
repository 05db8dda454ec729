#!/usr/bin/env bash
# Installs the npm packages the browser tests use (the list and its locked
# versions are beside this script, in npm/) into a build directory:
#   ensure-npm-packages.sh BUILD_DIR
# They go to BUILD_DIR/npm/node_modules, where CMake tells the tests to look.
# Nothing is fetched when the build already has the locked versions. Without
# npm it says what to install and ends with status 1: the browser tests
# would fail without them, so make test stops here instead, with the reason.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
into=$1/npm

if cmp -s "$here/npm/package-lock.json" "$into/package-lock.json" &&
    [ -d "$into/node_modules" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "The browser tests need npm (with Node.js) to install axe-core;" \
    "install Node.js with its npm, then run this again." >&2
  exit 1
fi
mkdir -p "$into"
cp "$here/npm/package.json" "$here/npm/package-lock.json" "$into/"
echo "Installing the browser tests' npm packages into $into"
# --ignore-scripts: a package's own install scripts never run here.
if ! (cd "$into" && npm ci --ignore-scripts --no-audit --no-fund \
  --loglevel=error >/dev/null); then
  rm -f "$into/package-lock.json"
  echo "npm could not install them; run: (cd $into && npm ci)" >&2
  exit 1
fi
