#!/usr/bin/env bash
# The synopses people read, against the options the program has: every option
# of every command that phm210-lab --describe lists is in that command's
# synopsis in the manual page, in the README and in the command's own help,
# and every command has its entry under the manual's COMMANDS.
# Usage: synopses_test.sh SOURCE_DIR PHM210_LAB
set -euo pipefail
source_dir=$1
program=$2
manual=$source_dir/doc/phm210-lab.1.in
readme=$source_dir/README.md
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

description=$("$program" --describe)
commands=$(awk '$1 != "phm210-lab" && !seen[$1]++ { print $1 }' <<<"$description")

# The manual's synopsis of one command: the paragraphs of SYNOPSIS whose
# command word is it, with the page's escaped dashes made plain.
manual_synopsis() {
  sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$manual" | sed 's/\\-/-/g' |
    awk -v command="$1" '
      /^\.PP/ { if (mine) printf "%s", text; text = ""; mine = 0; next }
      { text = text $0 "\n" }
      /^\.B / {
        word = $2 == "phm210-lab" ? $3 : $2
        if (word == command) mine = 1
      }
      END { if (mine) printf "%s", text }'
}

# The README's synopses of one command: an indented line that starts with
# phm210-lab (not an example's "$ "), with its more indented continuation
# lines, or a code span that starts with phm210-lab.
readme_synopsis() {
  local command=$1 pattern
  pattern="phm210-lab (\\[--port PORT\\] )?$command( |$)"
  awk -v pattern="^    $pattern" '
    $0 ~ pattern { print; going = 1; next }
    going && /^      / { print; next }
    { going = 0 }' "$readme"
  tr '\n' ' ' <"$readme" | grep -oE "\`${pattern}[^\`]*\`" || true
}

# The synopsis that the command's help ends with.
help_synopsis() {
  "$program" help "$1" | sed -n '/^Synopsis:$/,$p'
}

# An option as a word of its own: --buffers is not --buffer-set's.
names() {
  grep -qE -- "(^|[^a-z-])$2([^a-z-]|$)" <<<"$1"
}

for command in $commands; do
  options=$(awk -v command="$command" \
    '$1 == command && $2 ~ /^--/ && $2 != "--help" { print $2 }' <<<"$description")
  [ -n "$options" ] || continue
  in_manual=$(manual_synopsis "$command")
  in_readme=$(readme_synopsis "$command")
  in_help=$(help_synopsis "$command")
  [ -n "$in_manual" ] || fail "the manual has no synopsis of $command"
  [ -n "$in_readme" ] || fail "README.md has no synopsis of $command"
  for option in $options; do
    names "$in_manual" "$option" || fail "the manual's synopsis of $command lacks $option"
    names "$in_readme" "$option" || fail "README.md's synopsis of $command lacks $option"
    # The help's synopsis names the command alone; --port comes before it.
    [ "$option" = --port ] || names "$in_help" "$option" ||
      fail "$command --help's synopsis lacks $option"
  done
done

# Each command but help has its entry: .TP, then its name in bold.
entries=$(sed -n '/^\.SH COMMANDS/,/^\.SH OUTPUT/p' "$manual" |
  awk '/^\.TP/ { getline; if ($1 == ".B") print $2 }')
for command in $commands; do
  [ "$command" = help ] && continue
  grep -qx -- "$command" <<<"$entries" || fail "the manual's COMMANDS has no entry (.TP) for $command"
done

[ "$failures" -eq 0 ] || exit 1
echo "synopses: every option of every command is in the manual, README and help"
