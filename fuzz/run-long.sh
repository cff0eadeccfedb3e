#!/usr/bin/env bash
# run-long.sh [seconds-per-target] [build-dir]: the long run, by hand or
# nightly. Builds the targets with clang, then runs each one for an hour (or
# the given time). Findings are kept in fuzz-findings/ beside the build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
seconds="${1:-3600}"
build="${2:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORBEL_FUZZ=ON -DSORBEL_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target sorbel_fuzz

findings="$build/fuzz-findings"
mkdir -p "$findings"
status=0
# The targets the build declares: fuzz/fuzz_* also matches automoc folders.
targets=($(sed -n 's/^sorbel_fuzz_target(\([A-Za-z0-9_]*\) .*/\1/p' "$here/CMakeLists.txt"))
for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz_$target"
    corpus="$findings/$target-corpus"
    mkdir -p "$corpus"
    [[ -d "$here/corpus/$target" ]] && cp -rn "$here/corpus/$target/." "$corpus/"
    echo "fuzz: $target for ${seconds}s"
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/$target-" "$corpus" || status=1
done
exit "$status"
