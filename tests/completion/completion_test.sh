#!/usr/bin/env bash
# The bash completion of both programs, sourced as bash-completion would:
# phm210 completes exactly the commands of its dispatch table, phm210-lab its
# commands, a command's options and values, and serial devices after --port.
# phm210-lab's script asks the program (--describe): without one built, only
# phm210's is checked.
# Usage: completion_test.sh SOURCE_DIR [PHM210_LAB]
set -euo pipefail
source_dir=$1
lab_program=${2:-}
failures=0

# The words that completing the command line `line` (the cursor at its end)
# offers, one line, sorted.
offered() {
  local function=$1 line=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local what=$1 wanted=$2 got=$3
  if [ "$got" != "$wanted" ]; then
    echo "FAIL $what: wanted '$wanted', got '$got'" >&2
    failures=$((failures + 1))
  fi
}

. "$source_dir/completion/phm210"

# Every command of the dispatch table, and nothing else.
dispatched=$(grep -oE '^    \{"[a-z]+"' "$source_dir/src/main/dispatch.cpp" |
  grep -oE '[a-z]+' | sort | tr '\n' ' ' | sed 's/ $//')
expect "phm210 commands" "$dispatched" "$(offered _phm210 'phm210 ')"
expect "37 commands" 37 "$(wc -w <<<"$dispatched" | tr -d ' ')"
expect "phm210 ne" "nea nead neb" "$(offered _phm210 'phm210 ne')"
expect "phm210 channel" "0 1 2" "$(offered _phm210 'phm210 ead ')"

if [ -z "$lab_program" ]; then
  [ "$failures" -eq 0 ] || exit 1
  echo "completion: phm210's checks passed; phm210-lab is not built"
  exit 0
fi
# The completion runs the program the command line names, as bash does.
PATH=$(cd "$(dirname "$lab_program")" && pwd):$PATH
. "$source_dir/completion/phm210-lab"
# Asked once here, as once in an interactive shell: each check below runs in
# a subshell, which would otherwise ask again.
_phm210_lab_describe phm210-lab

# Every command of phm210-lab, each defined in its own file, and nothing
# else.
lab_commands=$(cat "$source_dir"/src/lab/cli/*.cpp |
  grep -oE '^ +\.name = "[a-z]+",' | grep -oE '"[a-z]+"' | tr -d '"' |
  sort | tr '\n' ' ' | sed 's/ $//')
expect "lab commands" "$lab_commands" "$(offered _phm210_lab 'phm210-lab ' | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ' | sed 's/ $//')"
expect "lab help topics" "$(tr ' ' '\n' <<<"$lab_commands" | grep -vx help | xargs)" "$(offered _phm210_lab 'phm210-lab help ')"
expect "lab report options" "--author --burette-u --expected --help --monte-carlo --note --output --sample --sample-u --threshold --title --titrant --titrant-u" "$(offered _phm210_lab 'phm210-lab report -')"
expect "lab titrate options" "--burette-u --expected --format --help --output --plot --port --sample --sample-u --stable --step --threshold --timeout --titrant --titrant-u" "$(offered _phm210_lab 'phm210-lab titrate -')"
expect "lab electrode options" "--buffer-set --buffers --format --help --log --port --stable --timeout" "$(offered _phm210_lab 'phm210-lab electrode -')"
expect "lab plot options" "--help --output" "$(offered _phm210_lab 'phm210-lab plot -')"
expect "lab buffer sets" "nist technical" "$(offered _phm210_lab 'phm210-lab electrode --buffer-set ')"
expect "lab read format" "csv json text" "$(offered _phm210_lab 'phm210-lab read --format ')"
expect "lab value of --step" "" "$(offered _phm210_lab 'phm210-lab titrate --step ')"
expect "lab options after --stable" "--stable --step" "$(offered _phm210_lab 'phm210-lab titrate --stable --st')"
expect "lab --port after a command" "com1: com2:" "$(offered _phm210_lab 'phm210-lab read --port com')"
# Every option the program has is offered after its command.
declare -A offered_options
while read -r command option _; do
  [[ $option == --* ]] || continue
  if [ -z "${offered_options[$command]+given}" ]; then
    line="phm210-lab --"
    [ "$command" = phm210-lab ] || line="phm210-lab $command --"
    offered_options[$command]=" $(offered _phm210_lab "$line") "
  fi
  [[ ${offered_options[$command]} == *" $option "* ]] ||
    { echo "FAIL completion lacks $command $option" >&2; failures=$((failures + 1)); }
done < <("$lab_program" --describe)
# A program that cannot describe itself gets no completion, and no message.
expect "lab without a program" "" "$(
  COMP_WORDS=(/nonexistent/phm210-lab re) COMP_CWORD=1 COMPREPLY=()
  _phm210_lab_described_by=
  _phm210_lab 2>&1
  printf '%s' "${COMPREPLY[*]}")"
expect "lab serve's broker options" "--broker" "$(offered _phm210_lab 'phm210-lab serve --b')"
expect "lab serve's login file" "" "$(cd / && offered _phm210_lab 'phm210-lab serve --broker ')"
expect "lab doctor options" "--help --port --report" "$(offered _phm210_lab 'phm210-lab doctor -')"
expect "lab log format" "csv influx ndjson" "$(offered _phm210_lab 'phm210-lab log --format ')"
expect "lab ports format" "json text" "$(offered _phm210_lab 'phm210-lab ports --format ')"
expect "lab port names" "com1: com2:" "$(offered _phm210_lab 'phm210-lab --port com')"
expect "lab port devices" "usb:" "$(offered _phm210_lab 'phm210-lab --port u')"
# A device present on this machine is offered after --port.
for device in /dev/ttyS0 /dev/ttyUSB0 /dev/ttyACM0; do
  if [ -e "$device" ]; then
    expect "lab port $device" "$device" "$(offered _phm210_lab "phm210-lab --port $device")"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "completion: all checks passed"
