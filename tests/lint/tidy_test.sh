#!/usr/bin/env bash
# scripts/tidy.sh against a stand-in clang-tidy on PATH, one case a line:
# what the tool does on every file, whether the step must pass, and a text
# its output must hold. A tool that crashes or fails must fail the step and
# show what it said; a finding fails it; only a clean run passes.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

#  name       | expected | the stand-in's body                                          | output holds
cases=(
  "clean      | pass | echo '3 warnings generated.' >&2; exit 0                             | no findings in"
  "crash      | fail | echo 'Stack dump: PLEASE submit a bug report' >&2; exit 134         | Stack dump: PLEASE submit"
  "error      | fail | echo \"\$4: error: unknown argument\" >&2; exit 1                     | exit status 1"
  "finding    | fail | echo \"\$4:1:1: warning: something [bugprone-x]\"; exit 0            | [bugprone-x]"
  "no-status  | fail | kill -9 \$\$                                                        | exit status 137"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name expected body holds <<<"$row"
  name=$(echo $name)
  expected=$(echo $expected)
  holds=$(echo "$holds" | sed 's/^ *//; s/ *$//')
  bin="$work/$name"
  mkdir -p "$bin"
  printf '#!/bin/sh\n%s\n' "$body" >"$bin/clang-tidy"
  chmod +x "$bin/clang-tidy"
  output=$(PATH="$bin:$PATH" bash "$root/scripts/tidy.sh" "$work/no-build" 2>&1)
  status=$?
  result=pass
  [ "$status" -ne 0 ] && result=fail
  if [ "$result" != "$expected" ]; then
    echo "FAIL $name: the step should $expected, it returned $status:"
    echo "$output" | head -20
    failures=$((failures + 1))
  elif ! grep -qF -- "$holds" <<<"$output"; then
    echo "FAIL $name: the output does not hold \"$holds\":"
    echo "$output" | head -20
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done

# No clang-tidy at all is no clean run either.
mkdir -p "$work/bare"
ln -s "$(command -v dirname)" "$work/bare/dirname"
output=$(PATH="$work/bare" /bin/bash "$root/scripts/tidy.sh" "$work/no-build" 2>&1)
if [ $? -eq 0 ] || ! grep -qF "clang-tidy: not found on PATH" <<<"$output"; then
  echo "FAIL missing: $output"
  failures=$((failures + 1))
else
  echo "ok   missing"
fi
exit $((failures > 0))
