#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the shell's own sources,
# using the compile commands of a build folder. Any finding fails.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
files=$(ls app/*.cpp bridge/*.cpp engine/*.cpp dialogs/*.cpp dropview/*.cpp selftest/*.cpp \
  platform/*.cpp platform/fake/*.cpp platform/gtk/*.cpp)
out=$(printf '%s\n' $files | xargs -P"$(nproc)" -n1 clang-tidy -p "$build" --quiet 2>/dev/null || true)
findings=$(printf '%s\n' "$out" | grep -E '(warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$out"
  exit 1
fi
echo "clang-tidy: no findings in $(printf '%s\n' $files | wc -l) files"
