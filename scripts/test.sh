#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then does the same
# with AddressSanitizer and UndefinedBehaviorSanitizer (skip that second pass
# with SORBEL_SKIP_SANITIZE=1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --timeout 300 -j "$jobs"

if [[ "${SORBEL_SKIP_SANITIZE:-0}" != 1 ]]; then
    "$root/scripts/build.sh" "$root/build-sanitize" -DSORBEL_SANITIZE=ON -DSORBEL_BENCHMARKS=OFF
    UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$root/build-sanitize" --output-on-failure --timeout 300 -j "$jobs"
fi
