#!/usr/bin/env bash
# Formats every C++ source of the project (the folders of
# scripts/source-folders, with every folder below them) in place.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=$(awk '$1 == "shell" || $1 == "support" { print $2 }' scripts/source-folders)
# shellcheck disable=SC2086
git ls-files -co --exclude-standard -- $(for f in $folders; do printf "%s/*.cpp %s/*.h " "$f" "$f"; done) |
  xargs -r clang-format -i
