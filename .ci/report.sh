# Sourced by the steps under .ci/steps: what a step shows even when it passes,
# from the logs it keeps aside.

# The compiler's and the linker's warnings in build logs, each once (make's
# own remarks aside).
report_warnings() {  # LOG...
  local warnings
  warnings=$(cat "$@" 2>/dev/null | grep -E 'warning:' |
    grep -Ev '^g?make(\[[0-9]+\])?: ' | sort -u || true)
  [ -n "$warnings" ] || return 0
  echo "warnings ($(wc -l <<<"$warnings")):"
  sed 's/^/  /' <<<"$warnings"
}

# The tests that did not run, each with the reason GoogleTest printed for it.
# LOGs are test output: a step's own log, which holds CTest's list of the
# tests that did not run and the output of suites run directly, and CTest's
# Testing/Temporary/LastTest.log, which holds every test's output. A file that
# does not exist is passed over.
report_skipped() {  # LOG...
  local files=() file skipped
  for file in "$@"; do [ -f "$file" ] && files+=("$file"); done
  [ ${#files[@]} -gt 0 ] || return 0
  skipped=$(awk '
    # GoogleTest: "FILE:LINE: Skipped", the reason, "[  SKIPPED ] NAME (N ms)".
    / Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
      name = $0
      sub(/^\[  SKIPPED \] /, "", name)
      sub(/ \([0-9]+ ms\)$/, "", name)
      reasons[name] = reason == "" ? "(no reason given)" : reason
      reading = 0
      next
    }
    reading { reason = reason (reason == "" ? "" : " ") $0; next }
    # CTest: "<TAB>NUMBER - NAME (Skipped)" under "The following tests did
    # not run:".
    /^\t[0-9]+ - .* \((Skipped|Disabled|Not Run)\)$/ {
      name = $0
      sub(/^\t[0-9]+ - /, "", name)
      state = name
      sub(/ \((Skipped|Disabled|Not Run)\)$/, "", name)
      sub(/  # GetParam\(\) = .*/, "", name)  # the value of a parameterised test
      sub(/.* \(/, "", state)
      sub(/\)$/, "", state)
      states[name] = state
    }
    END {
      for (name in reasons) print name ": " reasons[name]
      for (name in states)
        if (!(name in reasons)) print name ": " states[name] ", no reason printed"
    }' "${files[@]}" | sort -u)
  [ -n "$skipped" ] || return 0
  echo "tests that did not run ($(wc -l <<<"$skipped")):"
  sed 's/^/  /' <<<"$skipped"
}
