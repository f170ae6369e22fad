#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the shell's own sources
# (the "shell" folders of scripts/source-folders, with every folder below
# them), using the compile commands of a build folder. Any finding fails.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
folders=$(awk '$1 == "shell" { print $2 }' scripts/source-folders)
files=$(for f in $folders; do find "$f" -name '*.cpp'; done | sort)
# Findings in the shell's own headers count too, wherever they are included.
headers="^$PWD/($(printf '%s\n' $folders | paste -sd'|'))/.*\.h\$"
out=$(printf '%s\n' $files | xargs -P"$(nproc)" -n1 clang-tidy -p "$build" --quiet --header-filter="$headers" \
  2>/dev/null || true)
findings=$(printf '%s\n' "$out" | grep -E '(warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$out"
  exit 1
fi
echo "clang-tidy: no findings in $(printf '%s\n' $files | wc -l) files"
