#!/usr/bin/env bash
# Fails, showing them, when ThreadSanitizer wrote any report into DIR (its
# log_path): one file per process that found something, whether or not the
# test that started the process looked at its status.
set -euo pipefail
dir=$1
shopt -s nullglob
reports=("$dir"/report*)
[ ${#reports[@]} -eq 0 ] && exit 0
for report in "${reports[@]}"; do
  echo "== $report"
  cat "$report"
done
echo "ThreadSanitizer: ${#reports[@]} process(es) reported (above)" >&2
exit 1
