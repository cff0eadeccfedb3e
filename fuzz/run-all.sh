#!/usr/bin/env bash
# run-all.sh <seconds> [build-dir]: runs every fuzz target for <seconds>
# from a copy of its seed corpus (the tree is never written to). Fails as
# soon as one target finds a crash or a broken invariant.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds="${1:?usage: run-all.sh <seconds> [build-dir]}"
build="$(realpath "${2:-$here/../build-fuzz}")/fuzz"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
targets=($(sed -n 's/^sorbel_fuzz_target(\([A-Za-z0-9_]*\) .*/\1/p' "$here/CMakeLists.txt"))
for target in "${targets[@]}"; do
    binary="$build/fuzz_$target"
    [[ -x "$binary" ]] || { echo "fuzz: $binary is not built" >&2; status=1; continue; }
    corpus="$work/$target"
    mkdir -p "$corpus"
    if [[ -d "$here/corpus/$target" ]]; then cp -r "$here/corpus/$target/." "$corpus/"; fi
    mkdir -p "$work/artifacts-$target"
    echo "fuzz: $target for ${seconds}s"
    if ! (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$work/artifacts-$target/" -print_final_stats=0 \
            "$corpus" >"$work/$target.log" 2>&1); then
        echo "fuzz: $target FAILED; its output:" >&2
        tail -n 60 "$work/$target.log" >&2
        for crash in "$work/artifacts-$target"/*; do
            [[ -e "$crash" ]] || continue
            echo "fuzz: input that failed (base64): $(base64 -w0 "$crash")" >&2
        done
        status=1
    fi
done
exit "$status"
