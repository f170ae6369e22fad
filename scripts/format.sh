#!/usr/bin/env bash
# Formats every C++ source of the project (the folders of
# scripts/source-folders, with every folder below them) in place.
set -euo pipefail
cd "$(dirname "$0")/.."
specs=()
for folder in $(awk '$1 == "shell" || $1 == "support" { print $2 }' scripts/source-folders); do
  specs+=("$folder/*.cpp" "$folder/*.h")
done
git ls-files -co --exclude-standard -- "${specs[@]}" | xargs -r clang-format -i
