#!/usr/bin/env bash
# The one package list and what is made of it: the README's lines for
# installing by hand list the same packages per use, and the installer says
# what is missing and why, and with PHM210_NO_INSTALL=1 (or without apt-get)
# names the one command to run and stops.
# Usage: package_list_test.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?source directory}
list=$source_dir/tools/setup/debian-packages.txt
installer=$source_dir/tools/setup/ensure-packages.sh
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The packages of one use, sorted, one per line.
listed_for() {
  awk -v use="$1" '!/^#/ && NF >= 2 {
      n = split($2, uses, ",")
      for (i = 1; i <= n; i++) if (uses[i] == use) print $1
    }' "$list" | sort
}
readme_for() {
  grep -E "^    sudo apt-get install .*# $1:" "$source_dir/README.md" |
    sed -E 's/^ +sudo apt-get install //; s/#.*//' | tr -s ' ' '\n' |
    sed '/^$/d' | sort
}
for use in build lab test demo windows cross sanitize fuzz install; do
  expected=$(listed_for "$use")
  [ -n "$expected" ] || fail "the list has no package for $use"
  actual=$(readme_for "$use")
  [ "$actual" = "$expected" ] ||
    fail "README's '# $use:' line lists $(echo $actual), the list $(echo $expected)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/list" <<'LIST'
# a list of the installer's tests
dpkg                     build      installed on every Debian machine
phm210-no-such-package   test,demo  a package that is surely missing
LIST

# Runs the installer on the test list: its output and status in the globals.
run_installer() {
  output=$(env PHM210_PACKAGE_LIST="$work/list" "$@" 2>&1)
  status=$?
}

if command -v dpkg-query >/dev/null; then
  run_installer "$installer" --for "make demo" build
  [ $status -eq 0 ] && [ -z "$output" ] ||
    fail "nothing missing: status $status, output '$output'"

  run_installer PHM210_NO_INSTALL=1 "$installer" --for "make test" build test
  [ $status -eq 1 ] || fail "PHM210_NO_INSTALL=1: status $status"
  expected="make test needs these Debian packages, which are not installed:
  phm210-no-such-package a package that is surely missing
They are not installed here (PHM210_NO_INSTALL=1 is set). Install them with:
  sudo apt-get install -y -q phm210-no-such-package
then run make test again."
  [ "$output" = "$expected" ] ||
    fail "PHM210_NO_INSTALL=1 printed:
$output"

  # Without apt-get on the path (dpkg-query kept), the same advice.
  mkdir "$work/bin"
  ln -s "$(command -v dpkg-query)" "$work/bin/dpkg-query"
  for tool in bash env id cat; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
  run_installer PATH="$work/bin" "$installer" --for "make demo" demo
  [ $status -eq 1 ] && grep -q 'apt-get is not at hand' <<<"$output" &&
    grep -q '^  sudo apt-get install -y -q phm210-no-such-package$' <<<"$output" ||
    fail "without apt-get: status $status, output:
$output"
else
  echo "note: dpkg-query is not here: the installer's own checks not run"
fi

[ $failures -eq 0 ] && echo "package list: all checks passed"
[ $failures -eq 0 ]
