#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then does the same
# with AddressSanitizer and UndefinedBehaviorSanitizer (skip that second pass
# with SORBEL_SKIP_SANITIZE=1), and runs each fuzz target for a few seconds
# when clang is there (SORBEL_FUZZ_SECONDS, default 5; 0 skips it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" --tests

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
# The tests that boot a real kernel under qemu share one download of Debian's
# kernel package, kept in the build tree; without it they skip and say why.
export SORBEL_GUEST_KERNEL_CACHE="$root/build/guest-kernel"
"$root/tests/support/kernel/fetch-kernel.sh" "$SORBEL_GUEST_KERNEL_CACHE" >/dev/null ||
    echo "test.sh: no kernel for the qemu tests; they will skip" >&2

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --timeout 300 -j "$jobs"

if [[ "${SORBEL_SKIP_SANITIZE:-0}" != 1 ]]; then
    "$root/scripts/build.sh" "$root/build-sanitize" -DSORBEL_SANITIZE=ON -DSORBEL_BENCHMARKS=OFF
    UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$root/build-sanitize" --output-on-failure --timeout 300 -j "$jobs"
fi

fuzz_seconds="${SORBEL_FUZZ_SECONDS:-5}"
if [[ "$fuzz_seconds" != 0 ]] && command -v clang++ >/dev/null; then
    # Only the fuzz targets and the libraries they link are built here.
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORBEL_FUZZ=ON -DSORBEL_BENCHMARKS=OFF >/dev/null
    cmake --build "$root/build-fuzz" --target sorbel_fuzz --parallel
    "$root/fuzz/run-all.sh" "$fuzz_seconds" "$root/build-fuzz"
fi
