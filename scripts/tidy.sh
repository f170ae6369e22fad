#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the shell's own sources
# (the "shell" folders of scripts/source-folders, with every folder below
# them), using the compile commands of a build folder. Any finding fails, and
# so does any file the tool could not check: an error of its own, a crash or
# any other exit status but 0, with what it said.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
command -v clang-tidy >/dev/null || {
  echo "clang-tidy: not found on PATH" >&2
  exit 1
}
folders=$(awk '$1 == "shell" { print $2 }' scripts/source-folders)
files=$(for f in $folders; do find "$f" -name '*.cpp'; done | sort)
# Findings in the shell's own headers count too, wherever they are included.
headers="^$PWD/($(printf '%s\n' $folders | paste -sd'|'))/.*\.h\$"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# One folder per file: what the tool wrote on each stream, and its status.
check() {
  local out="$results/$(printf '%s' "$1" | tr '/' '_')"
  mkdir -p "$out"
  printf '%s\n' "$1" >"$out/file"
  local status=0
  clang-tidy -p "$build" --quiet --header-filter="$headers" "$1" >"$out/stdout" 2>"$out/stderr" || status=$?
  echo "$status" >"$out/status"
}
export -f check
export build headers results
printf '%s\n' $files | xargs -P"$(nproc)" -I{} bash -c 'check "$1"' _ {}

failed=0
findings=0
for out in "$results"/*/; do
  file=$(cat "$out/file")
  status=$(cat "$out/status" 2>/dev/null || echo "none")
  if [ "$status" != 0 ]; then
    failed=$((failed + 1))
    echo "clang-tidy: $file: the tool failed (exit status $status):"
    cat "$out/stdout" "$out/stderr"
  elif grep -qE '(warning|error):' "$out/stdout"; then
    findings=$((findings + 1))
    cat "$out/stdout"
  fi
done
if [ "$failed" -gt 0 ] || [ "$findings" -gt 0 ]; then
  echo "clang-tidy: $findings files with findings, $failed files not checked"
  exit 1
fi
echo "clang-tidy: no findings in $(printf '%s\n' $files | wc -l) files"
