#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#
#   scripts/fuzz.sh [seconds-per-target]     (default 60)
#
# Each fuzzer starts from a copy of its committed corpus and regressions in a
# temporary folder, so the committed corpus does not grow with every run.
# Afterwards at most five inputs that reach code the committed corpus does
# not (the largest of those up to 512 bytes) are merged back into
# fuzz/corpus/<target>/: none once it holds 60 files, none at all with
# TARSEL_FUZZ_MERGE=0. An input that crashes or breaks an invariant is
# copied to fuzz/regressions/<target>/, where the replay tests of the normal
# build pick it up.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
targets=(bridge engine_output selftest_options json)
merge="${TARSEL_FUZZ_MERGE:-1}"
max_new=5
max_corpus=60
max_new_size=512

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARSEL_FUZZ=ON -DTARSEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" $(printf -- '--target tarsel_fuzz_%s ' "${targets[@]}") >/dev/null

work="$(mktemp -d /tmp/tarsel-fuzz.XXXXXX)"
trap 'rm -rf "$work"' EXIT

copy_inputs() {  # from-folder to-folder: regular files not starting with a dot
  [ -d "$1" ] || return 0
  find "$1" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$2"/ \;
}

summary=()
failed=0
for t in "${targets[@]}"; do
  fuzzer="$PWD/build-fuzz/fuzz/tarsel_fuzz_$t"
  corpus="fuzz/corpus/$t"
  regressions="fuzz/regressions/$t"
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts" "$corpus" "$regressions"
  copy_inputs "$corpus" "$work/$t/corpus"
  copy_inputs "$regressions" "$work/$t/corpus"
  log="$work/$t/fuzz.log"

  echo "== $t: ${seconds} s"
  start=$(date +%s)
  rc=0
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" >"$log" 2>&1 || rc=$?
  ran=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  crashes=$(find "$work/$t/artifacts" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$crashes" -gt 0 ]; then
    failed=1
    [ "$crashes" -gt 0 ] || crashes=1
    copy_inputs "$work/$t/artifacts" "$regressions"
    cp "$log" "build-fuzz/fuzz-$t.log"
    echo "   $t failed (exit $rc); reproducer(s) in $regressions, log in build-fuzz/fuzz-$t.log"
    grep -m5 -E 'invariant broken|ERROR: |SUMMARY' "$log" | sed 's/^/   /' || true
  fi

  added=0
  if [ "$merge" = 1 ] && [ "$rc" -eq 0 ]; then
    have=$(find "$corpus" -maxdepth 1 -type f ! -name '.*' | wc -l)
    room=$(( max_corpus - have ))
    [ "$room" -lt "$max_new" ] || room=$max_new
    if [ "$room" -gt 0 ]; then
      # Merging into a copy of the committed corpus keeps exactly the new
      # inputs that reach something the committed ones do not.
      mkdir -p "$work/$t/base"
      copy_inputs "$corpus" "$work/$t/base"
      copy_inputs "$regressions" "$work/$t/base"
      ls "$work/$t/base" | sort >"$work/$t/before"
      "$fuzzer" -merge=1 "$work/$t/base" "$work/$t/corpus" >"$work/$t/merge.log" 2>&1 || true
      ls "$work/$t/base" | sort | comm -13 "$work/$t/before" - >"$work/$t/new"
      while read -r name; do
        f="$work/$t/base/$name"
        [ "$(stat -c %s "$f")" -le "$max_new_size" ] || continue
        echo "$(stat -c %s "$f") $name"
      done <"$work/$t/new" | sort -rn | awk -v n="$room" 'NR <= n' | while read -r _ name; do
        cp "$work/$t/base/$name" "$corpus/found-$name"
      done
      added=$(( $(find "$corpus" -maxdepth 1 -type f ! -name '.*' | wc -l) - have ))
    fi
  fi
  summary+=("$(printf '%-18s %8s %14s %8s %6s' "$t" "$ran" "${execs:-?}" "$crashes" "$added")")
done

echo
printf '%-18s %8s %14s %8s %6s\n' target seconds executions crashes added
printf '%s\n' "${summary[@]}"
exit "$failed"
